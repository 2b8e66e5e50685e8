// The update client that the running application gives the update task.
#include <gtest/gtest.h>

#include <memory>

#include "platform/os/process.hpp"
#include "update/service/update_client_setup.hpp"

namespace velmora::update {
namespace {

using semver::parse_version;

// Builds the shared application state with the name "Velmora", version 1.0.0 and two process
// arguments. With `withUpdater`, it initialises the update plugin through a temporary handle, with
// one https endpoint and a 152-character key, so `updater_state` later finds settings. Without it,
// no updater state exists, which the death test below depends on.
std::shared_ptr<shell::detail::AppShared> application(bool withUpdater) {
    auto shared = std::make_shared<shell::detail::AppShared>();
    shared->packageDetails.name = "Velmora";
    shared->packageDetails.version = *parse_version("1.0.0");
    shared->args = {"/opt/velmora/velmora", "--flag"};
    if (withUpdater) {
        shell::ApplicationHandle app(shared);
        const nlohmann::json settings = {{"endpoints", {"https://velmora.example/update/desktop/latest.json"}},
                                         {"pubkey", std::string(152, 'A')}};
        EXPECT_TRUE(create_update_plugin()->initialise(app, settings));
    }
    return shared;
}

TEST(GetUpdateClient, TakesTheServicesSettingsThePackageAndTheRunningProcess) {
    shell::ApplicationHandle app(application(true));
    // The count is taken before the client exists, so the checks below can show that the client's
    // before-exit hook adds exactly one owner and gives it back when the client goes.
    const long owners = app.use_count();
    auto client = get_update_client(app);
    ASSERT_TRUE(client) << client.error().text();
    ASSERT_EQ(client->endpoints.size(), 1u);
    EXPECT_EQ(client->endpoints[0].href(), "https://velmora.example/update/desktop/latest.json");
    EXPECT_EQ(client->settings, updater_state(app)->settings);
    EXPECT_EQ(client->appName, "Velmora");
    EXPECT_EQ(to_string(client->currentVersion), "1.0.0");
    EXPECT_EQ(client->processArgs, app.args());
    // The extract path is the directory of the running executable, not of `args[0]`.
    EXPECT_EQ(client->extractPath, os::current_exe()->parent_path());
    // The test expects no target override or installer arguments here, so the client carries the
    // platform defaults this build reports.
    EXPECT_EQ(client->target, "windows");
    EXPECT_EQ(client->arch, "x86_64");
    EXPECT_TRUE(client->headers.empty());
    EXPECT_TRUE(client->installerArgs.empty());
    EXPECT_TRUE(client->relaunch);

    // The hook owns its own handle and runs the clean-up before exit.
    ASSERT_TRUE(client->beforeExitHook);
    EXPECT_EQ(app.use_count(), owners + 1);
    // A resource added just before the hook runs lets the test see the hook's clean-up empty the
    // resource list.
    app.resources().add(std::make_shared<int>(7));
    (*client->beforeExitHook)();
    EXPECT_EQ(app.resources().size(), 0u);
    // Assigning an error destroys the client, and with it the hook and the handle it captured, so
    // the count falls back to `owners`.
    client = fail("released");
    EXPECT_EQ(app.use_count(), owners);
}

TEST(GetUpdateClient, WithoutTheUpdatePluginStopsAtOnce) {
    // The "threadsafe" style re-runs the test binary for the dying child instead of forking a
    // process that has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::ApplicationHandle app(application(false));
    // A missing update plugin ends the process with this message; no error result comes back to
    // the caller.
    EXPECT_DEATH((void)get_update_client(app), "the update plugin is not registered");
}

TEST(BuildUpdateClient, SetUpFailures) {
    UpdaterState state;
    state.settings.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    state.options = {.target = "windows-custom", .installerArgs = {"/S"}, .headers = {{"X-Channel", "beta"}}};
    const auto package = application(false)->packageDetails;
    struct Case {
        bool endpoints;
        Result<std::filesystem::path> path;
        const char* error;
    };
    // The endpoint check comes first: the second row has both faults and reports only the missing
    // endpoints. The path error is passed on word for word. The root, an empty path and a bare
    // file name all give the extract-path error.
    const Case cases[] = {
        {false, std::filesystem::path("/opt/velmora/velmora"), "Updater does not have any endpoints set."},
        {false, fail("No such file or directory (os error 2)"), "Updater does not have any endpoints set."},
        {true, fail("No such file or directory (os error 2)"), "No such file or directory (os error 2)"},
        {true, std::filesystem::path("/"), "Failed to determine updater package extract path."},
        {true, std::filesystem::path(""), "Failed to determine updater package extract path."},
        {true, std::filesystem::path("velmora"), "Failed to determine updater package extract path."},
    };
    for (const auto& c : cases) {
        // Each case gets a copy, so clearing the endpoints in one row does not reach later rows.
        UpdaterState s = state;
        if (!c.endpoints) s.settings.endpoints.clear();
        // The client of the settings alone and the one with the plugin's options fail alike.
        auto plain = make_update_client(s.settings, "Velmora", {}, {}, nullptr, c.path);
        ASSERT_FALSE(plain) << c.error;
        EXPECT_EQ(plain.error().text(), c.error);
        auto client = build_update_client(s, package, {}, nullptr, c.path);
        ASSERT_FALSE(client) << c.error;
        EXPECT_EQ(client.error().text(), c.error);
    }
}

TEST(BuildUpdateClient, ThePluginsOwnOptionsComeOnTopOfTheConfiguration) {
    UpdaterState state;
    state.settings.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    // The configuration's Windows settings carry an installer argument of their own, to be merged
    // with the plugin's options below.
    state.settings.windows = UpdateInstallSettings{{"/D=C:\\Velmora"}, InstallMode::passive};
    const auto package = application(false)->packageDetails;
    const std::filesystem::path program = "/opt/velmora/velmora";

    state.options = {.target = "windows-custom", .installerArgs = {"/S"}, .headers = {{"X-Channel", "beta"}}};
    auto client = build_update_client(state, package, {}, nullptr, program);
    ASSERT_TRUE(client) << client.error().text();
    EXPECT_EQ(client->target, "windows-custom");
    // The plugin's arguments come first and the configuration's follow: "/S" ends up before
    // "/D=C:\Velmora".
    EXPECT_EQ(client->installerArgs, (std::vector<std::string>{"/S", "/D=C:\\Velmora"}));
    EXPECT_EQ(client->headers, (http::Headers{{"X-Channel", "beta"}}));
    // The extract path is the parent of the given program path: "/opt/velmora/velmora" gives
    // "/opt/velmora".
    EXPECT_EQ(client->extractPath, "/opt/velmora");
}

}  // namespace
}  // namespace velmora::update
