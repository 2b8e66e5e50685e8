// The real program's window under a real window manager (openbox) with a panel that reserves
// the bottom of the screen: centred with the manager's frame in the work area, at every scale,
// kept at its minimum size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/program_variant.hpp"
#include "tests/support/x11_desktop.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string title = "维莫拉 · 全网影视";
constexpr int panel = 40;

struct Case {
    int scale;
    int screenWidth;
    int screenHeight;
    friend void PrintTo(const Case& c, std::ostream* out) { *out << "scale " << c.scale; }
};

class UnderOpenbox : public ::testing::TestWithParam<Case> {};

TEST_P(UnderOpenbox, TheClientAreaIsCentredWithTheFrameInTheWorkAreaAndKeepsItsMinimumSize) {
    const Case c = GetParam();
    XServer x(c.screenWidth, c.screenHeight);
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    TempFolder home{"velmora-placement"};
    WindowManager manager(x.display(), home.path());
    ASSERT_TRUE(manager.failure().empty()) << manager.failure();
    StrutDock dock(x.display(), panel);
    ASSERT_TRUE(dock.shown());
    const ScreenArea expectedArea{0, 0, c.screenWidth, c.screenHeight - panel};
    const auto area = wait_for_work_area(x.display(), expectedArea, 10s);
    ASSERT_TRUE(area && *area == expectedArea)
        << "the manager did not reserve the panel's strip: "
        << (area ? std::to_string(area->width) + "x" + std::to_string(area->height) + " at " + std::to_string(area->x) +
                       "," + std::to_string(area->y)
                 : "no work area");

    auto environment = program_environment(home.path(), x.display());
    environment.set["GDK_SCALE"] = std::to_string(c.scale);
    ChildProcess program({program_path().string()}, environment, home.path());
    auto first = wait_for_client(x.display(), title, 60s);
    ASSERT_TRUE(first) << program.err();

    // Placed once: the window does not move after it shows.
    std::this_thread::sleep_for(1s);
    auto window = find_client(x.display(), title);
    ASSERT_TRUE(window && window->frame);
    EXPECT_EQ(window->area.x, first->area.x);
    EXPECT_EQ(window->area.y, first->area.y);

    const long left = (*window->frame)[0];
    const long right = (*window->frame)[1];
    const long top = (*window->frame)[2];
    EXPECT_GT(top, 0) << "openbox draws a title bar";
    const int width = 1280 * c.scale;
    const int height = 820 * c.scale;
    EXPECT_EQ(window->area.width, width);
    EXPECT_EQ(window->area.height, height);
    EXPECT_EQ(window->minWidth, 1024 * c.scale);
    EXPECT_EQ(window->minHeight, 680 * c.scale);
    // Logical positions: a scale of 2 may lose the odd device pixel of a half.
    const long expectedX = area->x + (area->width - (width + left + right)) / 2 + left;
    const long expectedY = area->y + (area->height - (height + top)) / 2 + top;
    EXPECT_LE(std::labs(window->area.x - expectedX), c.scale) << window->area.x << " for " << expectedX;
    EXPECT_LE(std::labs(window->area.y - expectedY), c.scale) << window->area.y << " for " << expectedY;

    // A resize below the minimum is held at the minimum by the manager.
    ChildProcess resize({"/usr/bin/xdotool", "windowsize", std::to_string(window->id), "500", "300"},
                        {.set = {{"DISPLAY", x.display()}}, .unset = {}}, home.path());
    ASSERT_EQ(resize.wait_for(10s), 0) << resize.err();
    auto resized = window;
    for (int i = 0; i < 100 && resized && resized->area.width == width; ++i) {
        std::this_thread::sleep_for(50ms);
        resized = find_client(x.display(), title);
    }
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->area.width, 1024 * c.scale);
    EXPECT_EQ(resized->area.height, 680 * c.scale);

    ASSERT_TRUE(x.send_delete_window(window->id));
    auto status = program.wait_for(15s);
    ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
    EXPECT_EQ(*status, 0) << program.err();
    for (int i = 0; i < 100 && program.group_alive(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(program.group_alive());
}

// At a scale of 2 the window is 2560 by 1640 device pixels: a 4K screen holds it.
INSTANTIATE_TEST_SUITE_P(Scales, UnderOpenbox, ::testing::Values(Case{1, 1920, 1080}, Case{2, 3840, 2160}),
                         [](const auto& info) { return "Scale" + std::to_string(info.param.scale); });

}  // namespace
}  // namespace velmora::testing
