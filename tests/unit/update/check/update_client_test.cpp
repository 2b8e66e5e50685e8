#include "update/check/update_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velmora::update {
namespace {

using semver::parse_version;

UpdateSettings settings() {
    UpdateSettings s;
    s.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    s.pubkey = "pubkey-text";
    return s;
}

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

    auto unset = make_update_client(settings(), "Velmora", {}, {}, hook, std::filesystem::path("/velmora"));
    ASSERT_TRUE(unset) << unset.error().text();
    EXPECT_TRUE(unset->installerArgs.empty());
    EXPECT_EQ(unset->extractPath, "/");
}

TEST(MakeUpdateClient, SetUpFailures) {
    struct Case {
        bool endpoints;
        Result<std::filesystem::path> path;
        const char* error;
    };
    const Case cases[] = {
        {false, std::filesystem::path("/opt/velmora/velmora"), "Updater does not have any endpoints set."},
        {false, fail("No such file or directory (os error 2)"), "Updater does not have any endpoints set."},
        {true, fail("No such file or directory (os error 2)"), "No such file or directory (os error 2)"},
        {true, std::filesystem::path("/"), "Failed to determine updater package extract path."},
        {true, std::filesystem::path(""), "Failed to determine updater package extract path."},
        {true, std::filesystem::path("velmora"), "Failed to determine updater package extract path."},
    };
    for (const auto& c : cases) {
        auto s = settings();
        if (!c.endpoints) s.endpoints.clear();
        auto client = make_update_client(s, "Velmora", {}, {}, nullptr, c.path);
        ASSERT_FALSE(client) << c.error;
        EXPECT_EQ(client.error().text(), c.error);
    }
}

}  // namespace
}  // namespace velmora::update
