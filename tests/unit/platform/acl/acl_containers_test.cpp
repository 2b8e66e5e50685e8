// The catalog fills its maps in key order with one command per permission; these are the
// other paths of the two containers it is built on.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/acl/acl.hpp"

namespace {

using velmora::acl::CommandList;
using velmora::acl::IdentifierMap;

struct Entry {
    std::string identifier;
    int value = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<std::string> identifiers_of(const IdentifierMap<Entry>& map) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : map) {
        EXPECT_EQ(id, entry.identifier);
        ids.push_back(id);
    }
    return ids;
}

TEST(IdentifierMap, IdentifiersInAnyOrderEndInByteOrderOnce) {
    IdentifierMap<Entry> map;
    for (const char* id : {"deny-b", "allow-b", "allow-a-b", "allow-a", "deny-a", "allow-b"}) {
        auto [entry, made] = map.try_emplace(id);
        if (made) entry.value = static_cast<int>(map.size());
    }
    EXPECT_EQ(identifiers_of(map), (std::vector<std::string>{"allow-a", "allow-a-b", "allow-b", "deny-a", "deny-b"}));
    EXPECT_EQ(map.at("allow-b").value, 2) << "a repeated identifier keeps its first entry";

    EXPECT_FALSE(map.insert_or_assign(Entry{"allow-b", 42}));
    EXPECT_EQ(map.find("allow-b")->second.value, 42);
    EXPECT_EQ(map.size(), 5u);
    EXPECT_TRUE(map.insert_or_assign(Entry{"allow-c", 7}));
    EXPECT_EQ(identifiers_of(map)[3], "allow-c");

    // An identifier read from the map itself, going in where stored entries must move.
    map.try_emplace(std::string_view(map.at("deny-a").identifier).substr(0, 4));
    EXPECT_EQ(identifiers_of(map)[4], "deny");
    EXPECT_EQ(map.size(), 7u);

    EXPECT_TRUE(map.contains("deny-a"));
    EXPECT_FALSE(map.contains("deny-"));
    EXPECT_EQ(map.find("allow"), map.end());
    EXPECT_THROW(static_cast<void>(map.at("deny-c")), std::out_of_range);

    IdentifierMap<Entry> same;
    for (const auto& [id, entry] : map) same.insert_or_assign(entry);
    EXPECT_TRUE(same == map);
    same.try_emplace("deny-b").first.value = -1;
    EXPECT_FALSE(same == map);
}

TEST(CommandList, GrowsPastOneAndComparesAsAList) {
    CommandList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list, std::vector<std::string>{});
    list.emplace_back("set_webview_background_color");
    EXPECT_EQ(list, std::vector<std::string>{"set_webview_background_color"});

    // The new name is read before the list moves to a vector.
    list.emplace_back(list[0]);
    list.push_back("close");
    EXPECT_EQ(list, (std::vector<std::string>{"set_webview_background_color", "set_webview_background_color",
                                              "close"}));

    const CommandList copy = list;
    EXPECT_EQ(copy, list);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_NE(copy, (CommandList{"set_webview_background_color", "close"}));
    EXPECT_NE(CommandList{"a"}, CommandList{});
}

}  // namespace
