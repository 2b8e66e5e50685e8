// The perfect-hash lookup shared by the asset tables and their generator.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "base/siphash.hpp"

namespace velmora::context {

using siphash::bytes_of;
using siphash::siphash128;

struct PhfHashes {
    std::uint32_t g = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
};

inline PhfHashes phf_hash(std::string_view path, std::uint64_t key) {
    const siphash::Hash128 h = siphash128<1, 3>(0, key, bytes_of(path));
    return {std::uint32_t(h.low >> 32), std::uint32_t(h.low), std::uint32_t(h.high)};
}

// Wrapping 32-bit arithmetic, as the table's builder placed the entries.
constexpr std::uint32_t phf_displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1, std::uint32_t d2) {
    return d2 + f1 * d1 + f2;
}

// `Pair` has d1, d2; `Entry` has `path`. Absent when the table is empty or the path differs.
template <class Pair, class Entry>
const Entry* phf_find(std::span<const Pair> displacements, std::span<const Entry> entries, std::uint64_t key,
                      std::string_view path) {
    if (displacements.empty() || entries.empty()) return nullptr;
    const PhfHashes h = phf_hash(path, key);
    const Pair& d = displacements[h.g % displacements.size()];
    const Entry& candidate = entries[phf_displace(h.f1, h.f2, d.d1, d.d2) % entries.size()];
    if (candidate.path.size() != path.size() || std::memcmp(candidate.path.data(), path.data(), path.size()) != 0)
        return nullptr;
    return &candidate;
}

}  // namespace velmora::context
