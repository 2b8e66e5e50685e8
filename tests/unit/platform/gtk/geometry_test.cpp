/*
 * Checks the window-placement helpers and the profile-folder lookup against fixed numbers.
 * centred_position puts an outer size in the middle of a work area. centred_frame_position first
 * adds the frame edges that count. Every case is a literal row, so each expected point can be
 * recomputed by hand.
 */
#include <gtest/gtest.h>

#include "platform/gtk/window_geometry.hpp"

namespace velmora::gtk {
namespace {

TEST(CentredPosition, CentresTheOuterSizeInTheWorkAreaWithoutClamping) {
    // The area is x, y, width, height. The expected point is the area's origin plus half the
    // leftover space on each axis.
    struct Case {
        Rect area;
        int width, height;
        Point expected;
    };
    // Second-monitor row: x = 1920 + (1280 − 1280) / 2 = 1920 and y = 24 + (776 − 820) / 2 = 2. A
    // window taller than the area starts above its top.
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
    // 1280 + 1 + 3 = 1284 wide, so x = (1920 − 1284) / 2 = 318.
    EXPECT_EQ(at.x, (1920 - (1280 + 1 + 3)) / 2);
    // Only the top edge of 20 is added to the height, so y = (1040 − 840) / 2 = 100.
    EXPECT_EQ(at.y, (1040 - (820 + 20)) / 2);
    // With an empty frame the result matches centred_position for the same size.
    const Point bare = centred_frame_position({0, 0, 1920, 1040}, 1280, 820, {});
    EXPECT_EQ(bare.x, 320);
    EXPECT_EQ(bare.y, 110);
}

TEST(ProfileFolder, IsTheUserDataFolderJoinedWithTheIdentifier) {
    using std::filesystem::path;
    EXPECT_EQ(profile_folder("com.velmora.desktop", "/data", "/home/u"), path("/data/com.velmora.desktop"));
    EXPECT_EQ(profile_folder("com.velmora.desktop", nullptr, "/home/u"),
              path("/home/u/.local/share/com.velmora.desktop"));
    EXPECT_EQ(profile_folder("com.velmora.desktop", "relative/data", "/home/u"),
              path("/home/u/.local/share/com.velmora.desktop"));
    // With an empty data folder and no home folder there is nothing to build on, so no folder is
    // given.
    EXPECT_EQ(profile_folder("com.velmora.desktop", "", nullptr), std::nullopt);
}

}  // namespace
}  // namespace velmora::gtk
