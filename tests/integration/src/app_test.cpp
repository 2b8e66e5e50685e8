/*
 * Runs the built program under an Xvfb server, with a temporary home, and checks what it shows and
 * how it ends. A normal start must show exactly one centred window with the expected title, size,
 * minimum size and default icon, create its persistent profile, and end with 0 on
 * WM_DELETE_WINDOW, taking its web engine processes with it. Each failure at start must end with
 * status 101 and a single, exact error text: no display, a plain HTTP updater endpoint, a context
 * thread that cannot be created, a context that fails to build, or a failing set-up hook.
 * run_to_end is used for runs that end by themselves and keeps their status and output. The page
 * probe's JSON report is then checked field by field.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/window_icon.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_variant.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The window title the program must show; the tests find its window, and count top-level windows,
// by this exact text.
const std::string title = "维莫拉 · 全网影视";

// Every run gets the shared program environment, with the temporary folder as home and the given
// display, which may be empty.
ProgramEnvironment environment_for(const TempFolder& home, const std::string& display) {
    return program_environment(home.path(), display);
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.running()) << "Xvfb did not start"; }

    // What run_to_end collects from one run.
    struct Ended {
        std::optional<int> status;  // none: still running after 30 s, then killed
        std::string out;
        std::string err;
    };

    // Runs `argv` with `display` as its display until it ends.
    Ended run_to_end(const std::vector<std::string>& argv, const std::string& display) {
        // The temporary home is also the working directory.
        ChildProcess program(argv, environment_for(home, display), home.path());
        // Waits up to 30 s; out and err are read once the process has ended or been killed.
        auto status = program.wait_for(30s);
        return {status, program.out(), program.err()};
    }

    XServer x;
    TempFolder home{"velmora-app"};
};

TEST_F(Program, ShowsOneCentredWindowOfTheSiteWithTheDefaultIconAndEndsWithZeroWhenItIsClosed) {
    ChildProcess program({program_path().string()}, environment_for(home, x.display()), home.path());
    ASSERT_TRUE(program.started());
    auto window = x.wait_for_window(title, 30s);
    ASSERT_TRUE(window) << program.err();

    int titled = 0;
    // Counts viewable top-level windows with this title, so a second window with the same title
    // would make the count 2.
    for (const auto& w : x.viewable_top_levels()) titled += w.title == title;
    EXPECT_EQ(titled, 1);
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 820);
    EXPECT_EQ(window->minWidth, 1024);
    EXPECT_EQ(window->minHeight, 680);
    // Xvfb's one 1920x1080 screen has no panel: its work area is the whole screen.
    EXPECT_EQ(window->x, (1920 - 1280) / 2);
    // With these sizes the window sits at x = 320 and y = 130.
    EXPECT_EQ(window->y, (1080 - 820) / 2);
    // The default window icon, pixel for pixel.
    const auto icon = x.icon(window->id);
    ASSERT_TRUE(icon) << "no _NET_WM_ICON";
    const auto expected = context::default_window_icon();
    EXPECT_EQ(icon->width, expected.width);
    EXPECT_EQ(icon->height, expected.height);
    std::vector<std::uint32_t> argb;
    // Each RGBA pixel becomes one ARGB word, as _NET_WM_ICON stores it: bytes r=0x11, g=0x22,
    // b=0x33, a=0xFF give 0xFF112233. The i + 3 bound drops a trailing partial pixel.
    for (std::size_t i = 0; i + 3 < expected.rgba.size(); i += 4) {
        const auto* p = &expected.rgba[i];
        argb.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
    EXPECT_EQ(icon->argb, argb);
    // The persistent profile, cookies included, is the identifier's folder with no sub-folder.
    const auto cookies = home.path() / "data" / "com.velmora.desktop" / "cookies.sqlite";
    // Up to 100 waits of 100 ms, 10 s in all, for the profile to write its cookie store.
    for (int i = 0; i < 100 && !std::filesystem::exists(cookies); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(std::filesystem::exists(cookies));
    EXPECT_TRUE(program.running());

    // Closes the window the way a window manager would, through WM_DELETE_WINDOW.
    ASSERT_TRUE(x.send_delete_window(window->id));
    auto status = program.wait_for(10s);
    ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
    EXPECT_EQ(*status, 0) << program.err();
    EXPECT_TRUE(x.viewable_top_levels().empty());
    // The web engine's processes end with the program.
    for (int i = 0; i < 100 && program.group_alive(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(program.group_alive());
}

TEST_F(Program, WithoutADisplayEndsWith101AndTheRunFailure) {
    const Ended ended = run_to_end({program_path().string()}, "");
    EXPECT_EQ(ended.status, 101);
    const std::string& err = ended.err;
    EXPECT_TRUE(err.starts_with("error while running the application: ")) << err;
    // The first newline is the last character, so the error is exactly one line with a newline at
    // its end.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    // The run failed before it created the identifier's data folder.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data" / "com.velmora.desktop"));
}

TEST_F(Program, APlainHttpEndpointStopsTheStartBeforeAnyWindow) {
    // A variant built with a plain HTTP updater endpoint and the default update key.
    auto variant = build_program_variant(home.path() / "variant", "http://127.0.0.1:1", default_update_pubkey());
    ASSERT_TRUE(variant.ok) << variant.log;
    const Ended ended = run_to_end({variant.program.string()}, x.display());
    EXPECT_EQ(ended.status, 101);
    const std::string& err = ended.err;
    EXPECT_TRUE(err.starts_with("error while running the application: ")) << err;
    EXPECT_NE(err.find("The configured updater endpoint must use a secure protocol like `https`."), std::string::npos)
        << err;
    EXPECT_TRUE(x.viewable_top_levels().empty());
}

TEST_F(Program, AContextThreadThatCannotBeCreatedEndsWith101AndTheSystemError) {
    const Ended ended = run_to_end({VELMORA_SMALL_ADDRESS_SPACE_PROGRAM}, x.display());
    EXPECT_EQ(ended.status, 101);
    EXPECT_EQ(ended.err,
              "unable to create thread with 8MiB stack: Os { code: 11, message: \"Resource temporarily unavailable\" }\n");
    EXPECT_TRUE(x.viewable_top_levels().empty());
}

TEST_F(Program, AContextThatFailsToBuildEndsWith101AndOneContextFailureLine) {
    // A site address that is no valid URL makes build_context fail on its thread.
    auto variant = build_program_variant(home.path() / "variant", "https://bad host", default_update_pubkey());
    ASSERT_TRUE(variant.ok) << variant.log;
    const Ended ended = run_to_end({variant.program.string()}, x.display());
    EXPECT_EQ(ended.status, 101);
    const std::string& err = ended.err;
    const std::string line = "the compiled-in application context failed during its creation\n";
    EXPECT_TRUE(err.ends_with(line)) << err;
    // The first occurrence of the line is at the very end, so it was written exactly once.
    EXPECT_EQ(err.find(line), err.size() - line.size()) << "written once";
    EXPECT_TRUE(x.viewable_top_levels().empty());
}

TEST_F(Program, AFailingSetupHookEndsWith101AfterTheWindowWasCreated) {
    const Ended ended = run_to_end({VELMORA_FAILING_SETUP_PROGRAM}, x.display());
    EXPECT_EQ(ended.status, 101);
    EXPECT_EQ(ended.err, "Failed to setup app: the set-up hook refused\n");
    // The hook ran after the main window was created, since it listed "main".
    EXPECT_EQ(ended.out, "windows at set-up: main\n");
}

TEST_F(Program, OnTheOwnOriginPageCommandsAreRefusedButTheChannelFetchEachPathFindsItsAssetAndNoNewWindowOpens) {
    const Ended ended = run_to_end({VELMORA_PAGE_PROBE_PROGRAM}, x.display());
    ASSERT_TRUE(ended.status) << "the probe page never reported";
    EXPECT_EQ(*ended.status, 0) << ended.err;
    auto report = nlohmann::json::parse(ended.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << ended.out;
    EXPECT_EQ(report["internals"], "object");
    EXPECT_EQ(report["listen"], "Command plugin:event|listen not allowed by ACL");
    EXPECT_EQ(report["version"], "Command plugin:app|version not allowed by ACL");
    EXPECT_EQ(report["fetch"], "channel 42 not found");  // reached its handler
    // Each requested path maps to what the channel fetch resolved; a path with no matching asset
    // answered "probe".
    const nlohmann::json assets = {{"/both", "/both"},
                                   {"/films", "/films.html"},
                                   {"/series", "/series.html"},
                                   {"/shows", "/shows/index.html"},
                                   {"/nowhere/at/all", "probe"}};
    EXPECT_EQ(report["assets"], assets);
    // The page's attempt to open a window reported "null", and the program still has only its main
    // window.
    EXPECT_EQ(report["open"], "null");
    EXPECT_EQ(report["windows"], nlohmann::json::array({"main"}));
}

}  // namespace
}  // namespace velmora::testing
