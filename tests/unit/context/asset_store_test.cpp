/*
 * Exercises the embedded asset store: exact-path reads of its one page, the layout of its
 * perfect-hash tables, listing, the boxed interface, and failure on damaged compressed data. The
 * last test builds tables with build_perfect_hash and looks up every path through
 * find_asset_entry, placing the entries in the slot order the builder returns.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/asset_store.hpp"
#include "context/perfect_hash.hpp"
#include "context/perfect_hash_builder.hpp"

namespace {

using namespace velmora::context;

// The expected decompressed bytes of /index.html.
const std::string page =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>维莫拉</title></head>"
    "<body style=\"background:#070709\"></body></html>";

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A one-entry table: with one pair (0, 0) every path lands on the only entry.
struct OneEntryStore {
    DisplacementPair pair{0, 0};
    AssetEntry entry;
    // The entry table holds the one pair, the one entry and key 7; the other two members stay
    // empty, the table-shaped one also with key 7.
    AssetStore store() const { return AssetStore{{{&pair, 1}, {&entry, 1}, 7}, {}, {{}, {}, 7}}; }
};

TEST(AssetStore, ReadsThePlaceholderPageByExactPath) {
    const AssetStore store = embedded_asset_store();
    auto found = read_asset(store, "/index.html");
    ASSERT_TRUE(found);
    EXPECT_EQ(text(*found), page);
    // Lookup is exact and case-sensitive, with no mapping of "/" or bare names to the page.
    for (std::string_view missing : {"index.html", "/", "", "/INDEX.html", "/Index.html", "/index.htm",
                                     "/index.html/", "/index.html.html", "/index.html/index.html"})
        EXPECT_FALSE(read_asset(store, missing)) << missing;
}

TEST(AssetStore, TableLayoutListingAndContentPolicy) {
    const AssetStore store = embedded_asset_store();
    ASSERT_EQ(store.entries.displacements.size(), 1u);
    EXPECT_EQ(store.entries.displacements[0].d1, 0u);
    EXPECT_EQ(store.entries.displacements[0].d2, 0u);
    EXPECT_TRUE(store.pageHashes.displacements.empty());
    EXPECT_TRUE(store.pageHashes.entries.empty());
    // Both tables share one hash key.
    EXPECT_EQ(store.pageHashes.key, store.entries.key);
    EXPECT_TRUE(store.globalHashes.empty());

    const auto listed = list_assets(store);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, "/index.html");
    // The listing points at the stored compressed bytes rather than at a copy.
    EXPECT_EQ(listed[0].second.data(), store.entries.entries[0].compressed.data());
    EXPECT_LT(listed[0].second.size(), page.size());
    for (std::string_view path : {"/index.html", "/", "/other"}) EXPECT_TRUE(content_policy_hashes(store, path).empty());

    // The boxed store answers the same through its operations.
    auto boxed = box_assets(store);
    EXPECT_EQ(text(*boxed->read_asset("/index.html")), page);
    EXPECT_FALSE(boxed->read_asset("/missing"));
    EXPECT_EQ(boxed->list_assets().size(), 1u);
    EXPECT_TRUE(boxed->content_policy_hashes("/index.html").empty());
}

TEST(AssetStore, DamagedStreamsGiveAbsent) {
    const auto whole = embedded_asset_store().entries.entries[0].compressed;
    OneEntryStore fixture;
    // Cuts at 0, 1, half and one byte short of the full stream each give absent, never partial
    // content.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), whole.size() / 2, whole.size() - 1}) {
        fixture.entry = {"/index.html", whole.first(cut)};
        EXPECT_FALSE(read_asset(fixture.store(), "/index.html")) << "cut to " << cut;
    }
    const std::array<std::uint8_t, 6> garbage{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    fixture.entry = {"/index.html", garbage};
    EXPECT_FALSE(read_asset(fixture.store(), "/index.html"));
}

TEST(PerfectHash, BuiltTablesFindEveryPathAndNothingElse) {
    // Table sizes from one path up to 60.
    for (std::size_t count : {1, 2, 7, 60}) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) paths.push_back("/assets/file-" + std::to_string(i) + ".js");
        auto layout = build_perfect_hash(paths);
        ASSERT_TRUE(layout) << count;
        std::vector<DisplacementPair> pairs;
        for (auto [d1, d2] : layout->displacements) pairs.push_back({d1, d2});
        std::vector<AssetEntry> entries;
        // order[i] is the index of the path placed in slot i, so entries line up with the
        // displacements.
        for (std::size_t slot : layout->order) entries.push_back({paths[slot], {}});
        PerfectHashTable<AssetEntry> table{pairs, entries, layout->key};
        for (const auto& path : paths) {
            const AssetEntry* entry = find_asset_entry(table, path);
            ASSERT_NE(entry, nullptr) << path;
            EXPECT_EQ(entry->path, path);
        }
        EXPECT_EQ(find_asset_entry(table, "/assets/file-x.js"), nullptr);
        EXPECT_EQ(find_asset_entry(table, ""), nullptr);
    }
    // Duplicate paths make the build fail.
    EXPECT_FALSE(build_perfect_hash({"/a", "/a"}));
    // A default table with no pairs and no entries finds nothing.
    EXPECT_EQ(find_asset_entry(PerfectHashTable<AssetEntry>{}, "/index.html"), nullptr);
}

}  // namespace
