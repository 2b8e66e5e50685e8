/*
 * Checks how profile_folder picks the profile location. An absolute data folder wins, and a
 * missing or relative one falls back to .local/share under the home folder. With neither usable,
 * the result is nullopt.
 */
#include <gtest/gtest.h>

#include "platform/gtk/profile_folder.hpp"

namespace velmora::gtk {
namespace {

TEST(ProfileFolder, IsTheUserDataFolderJoinedWithTheIdentifier) {
    using std::filesystem::path;
    EXPECT_EQ(profile_folder("com.velmora.desktop", "/data", "/home/u"), path("/data/com.velmora.desktop"));
    EXPECT_EQ(profile_folder("com.velmora.desktop", nullptr, "/home/u"),
              path("/home/u/.local/share/com.velmora.desktop"));
    EXPECT_EQ(profile_folder("com.velmora.desktop", "relative/data", "/home/u"),
              path("/home/u/.local/share/com.velmora.desktop"));
    EXPECT_EQ(profile_folder("com.velmora.desktop", "", nullptr), std::nullopt);
}

}  // namespace
}  // namespace velmora::gtk
