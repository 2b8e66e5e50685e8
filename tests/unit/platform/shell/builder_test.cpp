/*
 * Tests the app builder's registration rules and starting state. Registering a plugin under a name
 * already present destroys the earlier plugin and moves that name to the end of the list. A new
 * builder starts with no plugins, anyThread off, a setup hook that succeeds, a command handler
 * that fails for the command it is given, and its own random invoke key, which prints as 32 hex
 * characters. A later setup hook replaces an earlier one.
 */
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "platform/shell/builder.hpp"

namespace velmora::shell {
namespace {

using testing::Log;
using testing::RecordingPlugin;

// Returns the plugin names in list order, so whole orderings can be compared as one vector.
std::vector<std::string> names(const std::vector<PluginBox>& plugins) {
    std::vector<std::string> result;
    for (const auto& plugin : plugins) result.emplace_back(plugin->name());
    return result;
}

TEST(AppBuilder, RegisteringAKnownNameReleasesTheOldPluginAndAppendsTheNewOne) {
    Log log;
    int firstReleased = 0;
    int secondReleased = 0;
    auto builder = new_app_builder();
    builder.register_plugin(std::make_unique<RecordingPlugin>("updater", log, &firstReleased));
    builder.register_plugin(std::make_unique<RecordingPlugin>("other", log));
    EXPECT_EQ(names(builder.plugins), (std::vector<std::string>{"updater", "other"}));

    // Re-registering "updater" destroys the first instance (its counter becomes 1) but keeps the
    // new one alive (its counter stays 0). The name leaves its old slot and goes after "other".
    builder.register_plugin(std::make_unique<RecordingPlugin>("updater", log, &secondReleased));
    EXPECT_EQ(firstReleased, 1);
    EXPECT_EQ(secondReleased, 0);
    EXPECT_EQ(names(builder.plugins), (std::vector<std::string>{"other", "updater"}));
}

TEST(AppBuilder, StartsWithNoPluginASucceedingHookNoCommandsAndAFreshKey) {
    auto first = new_app_builder();
    auto second = new_app_builder();
    EXPECT_TRUE(first.plugins.empty());
    EXPECT_FALSE(first.anyThread);

    auto shared = std::make_shared<detail::AppShared>();
    ApplicationHandle handle(shared);
    ASSERT_TRUE(first.setupHook);
    EXPECT_TRUE(first.setupHook(handle).has_value());
    ASSERT_TRUE(first.commandHandler);
    EXPECT_FALSE(first.commandHandler(handle, "anything", nlohmann::json::object()).has_value());

    // Two keys from the random source are equal with probability 2^-128.
    EXPECT_NE(first.invokeKey, second.invokeKey);
    // Two hex digits per byte, so 32 characters is a 16-byte key. The next line checks that
    // leading zeros are kept: 0x00 prints as "00" and 0x0f as "0f".
    EXPECT_EQ(invoke_key_text(first.invokeKey).size(), 32u);
    EXPECT_EQ(invoke_key_text(InvokeKey{0x00, 0x0f, 0xa0, 0xff}).substr(0, 8), "000fa0ff");
}

TEST(AppBuilder, ASecondHookReplacesTheFirst) {
    auto builder = new_app_builder();
    int calls = 0;
    // This hook would fail. If it still ran, or ran instead of the second, the result would be an
    // error or calls would stay 0.
    builder.set_setup_hook([&](ApplicationHandle&) -> Result<void> { return fail("first"); });
    builder.set_setup_hook([&](ApplicationHandle&) -> Result<void> {
        ++calls;
        return {};
    });
    ApplicationHandle handle(std::make_shared<detail::AppShared>());
    EXPECT_TRUE(builder.setupHook(handle).has_value());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace velmora::shell
