/*
 * Serves the compiled-in files to the shell. Each asset is found by its exact path in a
 * perfect-hash table and decoded from its single brotli stream on every read, while listing hands
 * back the still-compressed bytes. Content-policy hashes join the store-wide list with any
 * per-page list found for the path. EmbeddedAssets keeps its own copy of an AssetStore behind the
 * shell::Assets interface, so box_assets can hand it over as an owned pointer.
 */
#include "context/asset_store.hpp"

#include <memory>

#include "context/perfect_hash.hpp"

namespace velmora::context {

namespace {

class EmbeddedAssets final : public shell::Assets {
public:
    explicit EmbeddedAssets(AssetStore store) : store_(store) {}

    // Embedded data needs no setup, so there is nothing to do here.
    void prepare_assets(shell::ApplicationHandle&) const override {}
    std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path) const override {
        return context::read_asset(store_, path);
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const override {
        return context::list_assets(store_);
    }
    std::vector<ContentPolicyHash> content_policy_hashes(std::string_view path) const override {
        return context::content_policy_hashes(store_, path);
    }

private:
    AssetStore store_;
};

}  // namespace

// A null result means that no entry has this exact path.
const AssetEntry* find_asset_entry(const PerfectHashTable<AssetEntry>& table, std::string_view path) {
    return phf_find(table.displacements, table.entries, table.key, path);
}

std::optional<std::vector<std::uint8_t>> read_asset(const AssetStore& store, std::string_view path) {
    const AssetEntry* entry = find_asset_entry(store.entries, path);
    if (!entry) return std::nullopt;
    // The asset is decoded again on every call. A corrupt or truncated stream also yields nullopt,
    // the same as a path that is not found.
    return decompress_brotli(entry->compressed);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets(const AssetStore& store) {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(store.entries.entries.size());
    // Each pair borrows the store's path and compressed bytes, and nothing is decoded.
    for (const AssetEntry& entry : store.entries.entries) out.emplace_back(entry.path, entry.compressed);
    return out;
}

std::vector<ContentPolicyHash> content_policy_hashes(const AssetStore& store, std::string_view path) {
    // The global hashes come first and any page-specific ones are appended after them. A path with
    // no page entry gets only the global list.
    std::vector<ContentPolicyHash> out(store.globalHashes.begin(), store.globalHashes.end());
    const auto& pages = store.pageHashes;
    if (const PageHashes* page = phf_find(pages.displacements, pages.entries, pages.key, path))
        out.insert(out.end(), page->hashes.begin(), page->hashes.end());
    return out;
}

std::unique_ptr<shell::Assets> box_assets(AssetStore store) { return std::make_unique<EmbeddedAssets>(store); }

}  // namespace velmora::context
