// The catalog fills its maps in key order with one command per permission; these are the
// other paths of the two containers it is built on.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/acl.hpp"

namespace {

using velmora::acl::CommandList;
using velmora::acl::SortedMap;

// The map's keys in iteration order.
std::vector<std::string> keys_of(const SortedMap<int>& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

TEST(SortedMap, KeysInAnyOrderEndInByteOrderOnce) {
    SortedMap<int> map;
    // Each value is the map size at insertion, so the first "allow-b" gets 1 and its repeat is
    // ignored.
    for (const char* key : {"deny-b", "allow-b", "allow-a-b", "allow-a", "deny-a", "allow-b"})
        map.try_emplace(key, static_cast<int>(map.size()));
    // Byte order puts a key before any longer key it prefixes: "allow-a" before "allow-a-b".
    EXPECT_EQ(keys_of(map), (std::vector<std::string>{"allow-a", "allow-a-b", "allow-b", "deny-a", "deny-b"}));
    EXPECT_EQ(map.at("allow-b"), 1) << "a repeated key keeps its first value";

    // insert_or_assign on an existing key overwrites the value and reports no insertion.
    const auto [it, inserted] = map.insert_or_assign("allow-b", 42);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->second, 42);
    EXPECT_EQ(map.size(), 5u);
    EXPECT_TRUE(map.insert_or_assign("allow-c", 7).second);
    // "allow-c" lands fourth, after allow-a, allow-a-b and allow-b.
    EXPECT_EQ(keys_of(map)[3], "allow-c");

    EXPECT_TRUE(map.contains("deny-a"));
    // Lookups match whole keys only; a prefix finds nothing.
    EXPECT_FALSE(map.contains("deny"));
    EXPECT_EQ(map.find("allow"), map.end());
    EXPECT_THROW(static_cast<void>(map.at("deny-c")), std::out_of_range);

    SortedMap<int> same;
    for (const auto& [key, value] : map) same.try_emplace(key, value);
    // Equality compares keys and values, not how the map was filled.
    EXPECT_EQ(same, map);
    same.at("deny-b") = -1;
    EXPECT_NE(same, map);
}

// CommandList compares element by element with a vector of strings and with another list.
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
    // Lists with the same names but different counts compare unequal.
    EXPECT_NE(copy, (CommandList{"set_webview_background_color", "close"}));
    EXPECT_NE(CommandList{"a"}, CommandList{});
}

}  // namespace
