/*
 * Tests make_update_client, which combines UpdateSettings with the app name, current version,
 * process arguments, an exit hook and the executable path into an UpdateClient.
 */
#include "update/check/update_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::update {
namespace {

using semver::parse_version;

// A minimal settings value with one endpoint and a public key; the windows install settings stay
// unset.
UpdateSettings settings() {
    UpdateSettings s;
    s.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    s.pubkey = "pubkey-text";
    return s;
}

// Endpoints and settings are copied as given, and headers start empty. target and arch are windows
// and x86_64 in this build. installerArgs come from the windows settings, and extractPath is the
// executable's parent directory. The hook is compared as a shared_ptr, so it must be the very same
// object.
TEST(MakeUpdateClient, FillsEveryField) {
    auto s = settings();
    s.windows = UpdateInstallSettings{{"/D=C:\\Velmora"}, InstallMode::quiet};
    auto hook = std::make_shared<const std::function<void()>>([] {});
    auto c = make_update_client(s, "Velmora", *parse_version("1.0.0"), {"/opt/velmora/velmora", "--x"}, hook,
                                std::filesystem::path("/opt/velmora/velmora"));
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->endpoints, s.endpoints);
    EXPECT_EQ(c->settings, s);
    EXPECT_EQ(c->appName, "Velmora");
    EXPECT_EQ(to_string(c->currentVersion), "1.0.0");
    EXPECT_EQ(c->target, "windows");
    EXPECT_EQ(c->arch, "x86_64");
    EXPECT_TRUE(c->headers.empty());
    EXPECT_EQ(c->installerArgs, (std::vector<std::string>{"/D=C:\\Velmora"}));
    EXPECT_EQ(c->processArgs, (std::vector<std::string>{"/opt/velmora/velmora", "--x"}));
    EXPECT_EQ(c->extractPath, "/opt/velmora");
    EXPECT_EQ(c->beforeExitHook, hook);
    EXPECT_TRUE(c->relaunch);

    // Without windows settings, installerArgs is empty, and an executable at "/velmora" gives
    // extractPath "/".
    auto unset = make_update_client(settings(), "Velmora", {}, {}, hook, std::filesystem::path("/velmora"));
    ASSERT_TRUE(unset) << unset.error().text();
    EXPECT_TRUE(unset->installerArgs.empty());
    EXPECT_EQ(unset->extractPath, "/");
}

}  // namespace
}  // namespace velmora::update
