// Keyed SipHash-c-d, evaluated at compile time where the input is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::siphash {

struct Hash128 {
    std::uint64_t low = 0;   // first 8 output bytes, little-endian
    std::uint64_t high = 0;  // last 8 output bytes
};

namespace detail {

// Callers here pass only shift counts from 13 to 32, so neither shift reaches 64.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;

    // One SipRound: C of these run per message word and D at each finalization step.
    constexpr void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    template <int C>
    constexpr void rounds() {
        for (int i = 0; i < C; ++i) round();
    }
    constexpr std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Assembles n bytes (at most 8) little-endian, whatever the host order. Example: bytes 01 02 give
// 0x0201.
constexpr std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t(p[i]) << (8 * i);
    return word;
}

template <int C, bool Wide>
constexpr State compress(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> data) {
    // The keys are XORed with SipHash's standard initial constants; the 128-bit variant
    // additionally flips v1 with 0xee.
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    if constexpr (Wide) s.v1 ^= 0xee;
    // Rounds the size down to a multiple of 8: 13 bytes give 8 full bytes and a 5-byte tail.
    const std::size_t full = data.size() & ~std::size_t(7);
    for (std::size_t i = 0; i < full; i += 8) {
        const std::uint64_t m = load_le(data.data() + i, 8);
        s.v3 ^= m;
        s.template rounds<C>();
        s.v0 ^= m;
    }
    // The last word holds the tail bytes in its low part and the length modulo 256 in its top
    // byte. Empty input still gets this one block.
    const std::uint64_t b = (std::uint64_t(data.size()) << 56) | load_le(data.data() + full, data.size() - full);
    s.v3 ^= b;
    s.template rounds<C>();
    s.v0 ^= b;
    return s;
}

}  // namespace detail

// SipHash-c-d with 64-bit output.
template <int C, int D>
constexpr std::uint64_t siphash64(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> data) {
    auto s = detail::compress<C, false>(k0, k1, data);
    // The 64-bit finalization marks v2 with 0xff; the 128-bit one uses 0xee, then 0xdd before
    // squeezing the second half.
    s.v2 ^= 0xff;
    s.template rounds<D>();
    return s.fold();
}

// SipHash-c-d with 128-bit output.
template <int C, int D>
constexpr Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> data) {
    auto s = detail::compress<C, true>(k0, k1, data);
    s.v2 ^= 0xee;
    s.template rounds<D>();
    Hash128 out;
    out.low = s.fold();
    s.v1 ^= 0xdd;
    s.template rounds<D>();
    out.high = s.fold();
    return out;
}

// A view of the string's own bytes, valid only as long as the text is.
inline std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace velmora::siphash
