/*
 * Checks siphash64 and siphash128 with 2 compression and 4 finalization rounds against known
 * outputs for the empty message and the message's first 15 bytes.
 */
#include <array>
#include <cstdint>
#include <span>

#include <gtest/gtest.h>

#include "base/siphash.hpp"

namespace {

using namespace velmora::siphash;

// Reference vectors: key 00..0f, message 00 01 .. (n-1).
TEST(SipHash, MatchesTheReferenceVectors) {
    std::array<unsigned char, 64> message{};
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
    // The key bytes 00..0f read as two little-endian 64-bit words.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    auto first = [&](std::size_t n) { return std::span<const unsigned char>(message.data(), n); };

    EXPECT_EQ((siphash64<2, 4>(k0, k1, first(0))), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((siphash64<2, 4>(k0, k1, first(15))), 0xa129ca6149be45e5ULL);
    // The 128-bit result is compared as its low and high 64-bit halves.
    const Hash128 wide = siphash128<2, 4>(k0, k1, first(0));
    EXPECT_EQ(wide.low, 0xe6a825ba047f81a3ULL);
    EXPECT_EQ(wide.high, 0x930255c71472f66dULL);
}

}  // namespace
