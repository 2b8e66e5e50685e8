// The embedded asset tables and their operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/assets.hpp"

namespace velmora::context {

using shell::ContentPolicyHash;

struct AssetEntry {
    std::string_view path{};  // from the origin's root, beginning with "/"
    std::span<const std::uint8_t> compressed{};  // one brotli stream of the whole file
};

struct DisplacementPair {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// A read-only perfect-hash table from exact path bytes to an entry that carries its path.
template <class Entry>
struct PerfectHashTable {
    std::span<const DisplacementPair> displacements{};
    std::span<const Entry> entries{};
    std::uint64_t key = 0;
};

struct PageHashes {
    std::string_view path{};
    std::span<const ContentPolicyHash> hashes{};
};

struct AssetStore {
    PerfectHashTable<AssetEntry> entries{};
    std::span<const ContentPolicyHash> globalHashes{};
    PerfectHashTable<PageHashes> pageHashes{};
};

// The compiled-in store (generated at build time).
AssetStore embedded_asset_store();

// Boxes a store with its operations.
std::unique_ptr<shell::Assets> box_assets(AssetStore store);

const AssetEntry* find_asset_entry(const PerfectHashTable<AssetEntry>& table, std::string_view path);

// The whole decoded stream, or absent when it is invalid or ends early.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed);

std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view path);
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets(const AssetStore& store);
std::vector<ContentPolicyHash> content_policy_hashes(const AssetStore& store, std::string_view path);

}  // namespace velmora::context
