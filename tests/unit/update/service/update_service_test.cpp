/*
 * Tests `initialise` of the update plugin, which is named "updater". On success it checks the JSON
 * settings and stores them in an updater state kept on the shared application, so clones of a
 * handle find the same state. On failure it reports the text of the first fault and stores no
 * state at all.
 */
#include <gtest/gtest.h>

#include "update/service/update_service.hpp"

namespace velmora::update {
namespace {

// The key is compared back after initialise to show the plugin keeps the text unchanged.
const std::string key(152, 'A');

nlohmann::json updater(const std::string& endpoint, bool insecure = false) {
    nlohmann::json settings = {{"endpoints", {endpoint}}, {"pubkey", key}};
    // Only when this flag is set may the endpoint use plain http.
    if (insecure) settings["dangerousInsecureTransportProtocol"] = true;
    return settings;
}

TEST(UpdateService, KeepsItsCheckedSettingsForTheUpdateClient) {
    shell::ApplicationHandle app(std::make_shared<shell::detail::AppShared>());
    auto plugin = create_update_plugin();
    EXPECT_EQ(plugin->name(), "updater");
    EXPECT_EQ(updater_state(app), nullptr);
    ASSERT_TRUE(plugin->initialise(app, updater("https://velmora.example/update/desktop/latest.json")));
    auto state = updater_state(app);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->settings.endpoints.size(), 1u);
    EXPECT_EQ(state->settings.endpoints[0].href(), "https://velmora.example/update/desktop/latest.json");
    EXPECT_EQ(state->settings.pubkey, key);
    // A clone yields the very same state pointer, so the state lives on the shared application and
    // not on one handle.
    EXPECT_EQ(updater_state(app.clone()), state);
}

TEST(UpdateService, RefusesUnreadableSettingsAndEndpointsThatAreNotHttps) {
    const std::string https_rule = "The configured updater endpoint must use a secure protocol like `https`.";
    struct Case {
        nlohmann::json settings;
        std::optional<std::string> error;
    };
    // A refused http endpoint, the same endpoint allowed by the insecure flag, and settings
    // lacking the key.
    const Case cases[] = {
        {updater("http://127.0.0.1:1/update/desktop/latest.json"), https_rule},
        {updater("http://127.0.0.1:1/update/desktop/latest.json", true), std::nullopt},
        {nlohmann::json{{"endpoints", nlohmann::json::array()}}, "missing field `pubkey`"},
    };
    for (const auto& c : cases) {
        shell::ApplicationHandle app(std::make_shared<shell::detail::AppShared>());
        auto result = create_update_plugin()->initialise(app, c.settings);
        if (!c.error) {
            EXPECT_TRUE(result) << c.settings.dump();
            continue;
        }
        ASSERT_FALSE(result) << c.settings.dump();
        EXPECT_EQ(result.error().text(), *c.error);
        // A failed initialise leaves no partial state behind for `get_update_client` to find.
        EXPECT_EQ(updater_state(app), nullptr);
    }
    shell::ApplicationHandle app(std::make_shared<shell::detail::AppShared>());
    // Null settings are refused as well; their error text is not checked.
    EXPECT_FALSE(create_update_plugin()->initialise(app, nullptr));  // no "updater" entry at all
}

}  // namespace
}  // namespace velmora::update
