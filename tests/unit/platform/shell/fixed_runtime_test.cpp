/*
 * Tests how the fixed web-engine runtime folder is derived and exported. fixed_runtime_folder
 * joins the configured folder onto the directory holding the program. It gives nothing for
 * installer modes, for an unknown program path, or for a program path with no folder part.
 * apply_fixed_runtime_folder writes the environment variable only when a folder was derived and
 * otherwise leaves any existing value in place. set_env_var reports a refused name in its error.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/shell/fixed_runtime.hpp"
#include "tests/support/scoped_environment.hpp"

namespace velmora::shell {
namespace {

using std::filesystem::path;

TEST(FixedRuntimeFolder, JoinsTheConfiguredFolderOntoTheProgramsFolder) {
    struct Case {
        const char* name;
        config::WebEngineInstallMode mode;
        Result<path> program;
        std::optional<path> expected;
    };
    // Example: "/opt/velmora/velmora" has the directory "/opt/velmora", so "engine/runtime"
    // becomes "/opt/velmora/engine/runtime". An absolute folder is kept as it is. A bare "velmora"
    // has no directory, so nothing is derived.
    const Case cases[] = {
        {"relative folder lands beside the program", config::FixedWebEngineRuntime{"engine/runtime"},
         path("/opt/velmora/velmora"), path("/opt/velmora/engine/runtime")},
        {"absolute folder is used unchanged", config::FixedWebEngineRuntime{"/srv/engine"},
         path("/opt/velmora/velmora"), path("/srv/engine")},
        {"unknown program path sets nothing", config::FixedWebEngineRuntime{"engine"},
         std::unexpected(Error("No such file or directory")), std::nullopt},
        {"program path without a folder sets nothing", config::FixedWebEngineRuntime{"engine"}, path("velmora"),
         std::nullopt},
        {"an installer kind sets nothing", config::WebEngineInstaller{}, path("/opt/velmora/velmora"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_runtime_folder(c.mode, c.program), c.expected) << c.name;
}

TEST(FixedRuntimeFolder, OnlyTheFixedRuntimeModeTouchesTheVariable) {
    // Saves the variable and restores it when the test ends, so the setenv below does not leak
    // into other tests.
    const velmora::testing::ScopedEnvironment saved{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"};
    ::setenv(std::string(fixed_runtime_variable).c_str(), "from the user", 1);
    // The installer mode and a failed program path both still return success; they only leave the
    // user's value alone.
    ASSERT_TRUE(apply_fixed_runtime_folder(config::WebEngineInstaller{}, path("/opt/v/velmora")));
    EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "from the user");

    ASSERT_TRUE(apply_fixed_runtime_folder(config::FixedWebEngineRuntime{"rt"}, std::unexpected(Error("gone"))));
    EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "from the user");

    ASSERT_TRUE(apply_fixed_runtime_folder(config::FixedWebEngineRuntime{"rt"}, path("/opt/v/velmora")));
    EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "/opt/v/rt");
}

TEST(SetEnvVar, ReportsTheSystemsRefusal) {
    // A name containing '=' is refused by the system, and the error text must name the variable.
    auto result = set_env_var("BAD=NAME", "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text().find("BAD=NAME"), std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
