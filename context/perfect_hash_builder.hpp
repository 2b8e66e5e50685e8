// Builds the perfect-hash layout that phf_find reads (used by the build-time generator).
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context/perfect_hash.hpp"

namespace velmora::context {

struct PerfectHashLayout {
    std::uint64_t key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::size_t> order;  // entry slot -> index of the key it holds
};

// Buckets of about five keys, the largest placed first, each with the first displacement pair
// that puts all its keys into free slots. Absent when `key` gives no such placement.
inline std::optional<PerfectHashLayout> try_perfect_hash(const std::vector<std::string>& paths, std::uint64_t key) {
    PerfectHashLayout layout;
    layout.key = key;
    if (paths.empty()) return layout;
    const std::size_t n = paths.size();
    const std::size_t bucket_count = (n + 4) / 5;
    std::vector<PhfHashes> hashes;
    hashes.reserve(n);
    for (const auto& p : paths) hashes.push_back(phf_hash(p, key));

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> bucket_order(bucket_count);
    std::iota(bucket_order.begin(), bucket_order.end(), std::size_t(0));
    std::stable_sort(bucket_order.begin(), bucket_order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    layout.displacements.assign(bucket_count, {0, 0});
    std::vector<std::optional<std::size_t>> slots(n);
    auto slot_of = [&](std::size_t i, std::uint32_t d1, std::uint32_t d2) {
        return phf_displace(hashes[i].f1, hashes[i].f2, d1, d2) % n;
    };
    for (std::size_t b : bucket_order) {
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                std::set<std::size_t> taken;
                bool free = true;
                for (std::size_t i : buckets[b]) {
                    const std::size_t slot = slot_of(i, d1, d2);
                    if (slots[slot] || !taken.insert(slot).second) {
                        free = false;
                        break;
                    }
                }
                if (!free) continue;
                for (std::size_t i : buckets[b]) slots[slot_of(i, d1, d2)] = i;
                layout.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    for (const auto& slot : slots) layout.order.push_back(*slot);
    return layout;
}

// Tries keys from a fixed sequence, so the same paths always give the same table.
inline std::optional<PerfectHashLayout> build_perfect_hash(const std::vector<std::string>& paths) {
    if (std::set<std::string>(paths.begin(), paths.end()).size() != paths.size()) return std::nullopt;
    std::uint64_t state = 0x5eed7e1ab1e50001ULL;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);  // splitmix64
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        if (auto layout = try_perfect_hash(paths, z ^ (z >> 31))) return layout;
    }
    return std::nullopt;
}

}  // namespace velmora::context
