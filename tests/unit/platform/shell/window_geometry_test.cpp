/*
 * Tests window size and position math. scale_factor maps a monitor DPI to a scale, with 96 as 1.0
 * and 0 treated as 96. physical_size rounds the logical size times that scale to the nearest
 * pixel. centred_position and centred_frame_position centre sizes in a work area without clamping,
 * and outer_size adds a frame. initial_placement combines these into an outer size and an optional
 * position. outer_limit turns optional logical minimums into outer limits.
 */
#include <gtest/gtest.h>

#include "platform/shell/window_geometry.hpp"

namespace velmora::shell {
namespace {

TEST(PhysicalSize, IsTheLogicalSizeAtTheMonitorsScaleToTheNearestPixel) {
    struct Case {
        unsigned dpi;
        double width, height;
        Size expected;
    };
    // 144/96 = 1.5 gives 1920×1230. 108/96 = 1.125 gives a height of 820 × 1.125 = 922.5, which
    // rounds up to 923.
    const Case cases[] = {
        {96, 1280, 820, {1280, 820}},
        {144, 1280, 820, {1920, 1230}},
        {120, 1280, 820, {1600, 1025}},
        {108, 1280, 820, {1440, 923}},   // 922.5: halves away from zero
        {0, 1280, 820, {1280, 820}},     // the system could not tell: 96
        {144, 1024, 680, {1536, 1020}},  // the minimum size
        {168, 1024, 680, {1792, 1190}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(physical_size(c.width, c.height, scale_factor(c.dpi)), c.expected);
    }
}

TEST(CentredPosition, CentresTheOuterSizeInTheWorkAreaWithoutClamping) {
    struct Case {
        Rect area;
        int width, height;
        Point expected;
    };
    // Position is the area origin plus half the leftover space, e.g. (1920−1280)/2 = 320. On the
    // second monitor y = 24 + (776−820)/2 = 2. With 1921 wide, 641/2 rounds down to 320.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 1280, 820, {320, 110}},
        {{0, 0, 1920, 1040}, 1280 + 16, 820 + 31, {312, 94}},  // a frame around the inner size
        {{1920, 24, 1280, 776}, 1280, 820, {1920, 2}},          // second monitor, panel on top
        {{0, 0, 1024, 600}, 1280, 820, {-128, -110}},           // larger than the area: not clamped
        {{0, 0, 1921, 1041}, 1280, 820, {320, 110}},            // halves rounded down
    };
    for (const auto& c : cases) {
        const Point at = centred_position(c.area, c.width, c.height);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST(CentredFramePosition, PutsTheFrameSoThatInnerSizeFrameWidthAndTitleBarAreCentred) {
    // The frame below the client area does not count.
    const Point at = centred_frame_position({0, 0, 1920, 1040}, 1280, 820, {.left = 1, .right = 3, .top = 20, .bottom = 6});
    // Only left, right and top frame sides count: x = (1920−1284)/2 = 318 and y = (1040−840)/2 =
    // 100.
    EXPECT_EQ(at.x, (1920 - (1280 + 1 + 3)) / 2);
    EXPECT_EQ(at.y, (1040 - (820 + 20)) / 2);
    // With no frame this is plain centring, 320 and 110. outer_size below adds all four sides:
    // 1280+1+3 = 1284 and 820+20+6 = 846.
    const Point bare = centred_frame_position({0, 0, 1920, 1040}, 1280, 820, {});
    EXPECT_EQ(bare.x, 320);
    EXPECT_EQ(bare.y, 110);
    // The window itself takes the whole frame.
    EXPECT_EQ(outer_size({1280, 820}, {.left = 1, .right = 3, .top = 20, .bottom = 6}), (Size{1284, 846}));
}

config::WindowSettings main_window() {
    config::WindowSettings settings;
    settings.width = 1280;
    settings.height = 820;
    settings.minWidth = 1024;
    settings.minHeight = 680;
    settings.center = true;
    return settings;
}

TEST(InitialPlacement, CentresByTheStandardFrameAndSizesByTheWindowsOwn) {
    const FrameExtents frame96{.left = 4, .right = 4, .top = 23, .bottom = 4};
    const FrameExtents frame144{.left = 5, .right = 5, .top = 33, .bottom = 5};
    const FrameExtents popup{};
    config::WindowSettings placed = main_window();
    placed.x = 100;
    placed.y = 50;
    config::WindowSettings half = main_window();
    half.x = 100;  // without "y": centred
    config::WindowSettings uncentred = main_window();
    uncentred.center = false;
    struct Case {
        const char* name;
        config::WindowSettings settings;
        unsigned dpi;
        Rect area;
        FrameExtents standard, own;
        std::optional<Point> position;
        Size outer;
    };
    // The outer size uses the window's own frame, including the bottom. The position centres with
    // the standard frame, excluding the bottom. At 96 dpi: x = (1920−1288)/2 = 316, y =
    // (1040−843)/2 = 98, and the outer size is 1288×847. At 144 dpi the outer size is 1930 by
    // 1230+33+5 = 1268. Logical x and y are scaled: 100 and 50 at 1.5 become 150 and 75. With x
    // alone the window is centred; with center off there is no position.
    const Case cases[] = {
        {"96 dpi", main_window(), 96, {0, 0, 1920, 1040}, frame96, frame96,
         Point{(1920 - 1280 - 8) / 2, (1040 - 820 - 23) / 2}, {1288, 847}},
        {"144 dpi", main_window(), 144, {0, 0, 2560, 1560}, frame144, frame144,
         Point{(2560 - 1920 - 10) / 2, (1560 - 1230 - 33) / 2}, {1930, 1268}},
        {"work area off the origin", main_window(), 96, {100, 30, 1820, 1010}, frame96, frame96,
         Point{100 + (1820 - 1288) / 2, 30 + (1010 - 843) / 2}, {1288, 847}},
        {"larger than the work area", main_window(), 144, {0, 0, 1280, 984}, frame144, frame144,
         Point{(1280 - 1930) / 2, (984 - 1263) / 2}, {1930, 1268}},
        {"own frame sizes, standard frame places", main_window(), 96, {0, 0, 1920, 1040}, frame96, popup,
         Point{316, 98}, {1280, 820}},
        {"x and y in logical pixels", placed, 144, {0, 0, 2560, 1560}, frame144, frame144, Point{150, 75},
         {1930, 1268}},
        {"x alone is no position", half, 96, {0, 0, 1920, 1040}, frame96, frame96, Point{316, 98}, {1288, 847}},
        {"not centred: the system's place", uncentred, 96, {0, 0, 1920, 1040}, frame96, frame96, std::nullopt,
         {1288, 847}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = initial_placement(c.settings, scale_factor(c.dpi), c.area, c.standard, c.own);
        EXPECT_EQ(placement.outer, c.outer);
        // An ASSERT, so a missing position is never dereferenced below.
        ASSERT_EQ(placement.position.has_value(), c.position.has_value());
        if (!c.position) continue;
        EXPECT_EQ(placement.position->x, c.position->x);
        EXPECT_EQ(placement.position->y, c.position->y);
    }
}

TEST(OuterLimit, IsTheLogicalLimitAtTheScalePlusTheWholeFrame) {
    const FrameExtents frame{.left = 5, .right = 5, .top = 33, .bottom = 5};
    // Example: at scale 1.0, 1024+5+5 = 1034 and 680+33+5 = 718. At 1.5, 1536+10 = 1546 and
    // 1020+38 = 1058. A missing minimum stays missing.
    EXPECT_EQ(outer_limit(1024.0, 680.0, 1.0, frame), (SizeLimit{1034, 718}));
    EXPECT_EQ(outer_limit(1024.0, 680.0, 1.5, frame), (SizeLimit{1546, 1058}));
    EXPECT_EQ(outer_limit(1024.0, std::nullopt, 1.5, frame), (SizeLimit{1546, std::nullopt}));
    EXPECT_EQ(outer_limit(std::nullopt, std::nullopt, 1.5, frame), SizeLimit{});
}

}  // namespace
}  // namespace velmora::shell
