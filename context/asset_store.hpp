// Operations on the embedded asset tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "context/app_context.hpp"

namespace velmora::context {

const AssetEntry* find_asset_entry(const PerfectHashTable<AssetEntry>& table, std::string_view path);

// The whole decoded stream, or absent when it is invalid or ends early.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed);

std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view path);
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets(const AssetStore& store);
std::vector<ContentPolicyHash> content_policy_hashes(const AssetStore& store, std::string_view path);

}  // namespace velmora::context
