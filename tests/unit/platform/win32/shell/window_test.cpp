// The Windows forms of a window's settings: its styles, its icon, its web engine's profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/shell/web_engine_options.hpp"
#include "platform/win32/shell/known_folder.hpp"
#include "platform/win32/shell/window_icon.hpp"
#include "platform/win32/shell/window_metrics.hpp"

namespace velmora::win32 {
namespace {

// Each case starts from default settings with a few flags changed, and window_styles maps it to a
// style and extended-style pair.
TEST(WindowStyles, FollowTheFrameFlags) {
    const config::WindowSettings main;
    config::WindowSettings fixed;
    fixed.resizable = false;
    config::WindowSettings bare;
    bare.decorations = false;
    bare.minimizable = false;
    bare.maximizable = false;
    config::WindowSettings tool;
    tool.skipTaskbar = true;
    tool.alwaysOnTop = true;
    struct Case {
        const char* name;
        config::WindowSettings settings;
        WindowStyles expected;
    };
    // For example, resizable false drops the sizing border and maximize box from the overlapped
    // window. Decorations off leaves a bare popup. skipTaskbar swaps the app-window extended style
    // for the tool-window one, and alwaysOnTop adds topmost.
    const Case cases[] = {
        {"every flag: a standard overlapped window in the taskbar", main, {WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW}},
        {"not resizable: no sizing border, no maximize", fixed,
         {WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_APPWINDOW}},
        {"no decorations", bare, {WS_POPUP, WS_EX_APPWINDOW}},
        {"off the taskbar, on top", tool, {WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_TOPMOST}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_styles(c.settings), c.expected) << c.name;
    // At 96 DPI, the frame computed for standard_window_styles must equal the frame for a plain
    // overlapped window with the app-window extended style.
    EXPECT_EQ(window_frame(WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW, 96),
              window_frame(standard_window_styles.style, standard_window_styles.exStyle, 96))
        << "the taskbar button changes no frame";
}

// What a window icon holds, read back as 32-bit pixels (blue, green, red, alpha) and its mask.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    std::vector<bool> masked;
};

// Copies the icon's colour and mask bitmaps, through GetIconInfo, into 32-bit rows. If GetIconInfo
// fails, it returns the zero-sized IconPixels.
IconPixels read_icon(HICON icon) {
    IconPixels read;
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return read;
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof colour, &colour);
    read.width = colour.bmWidth;
    read.height = colour.bmHeight;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = read.width;
    // A negative height asks for top-down rows, so buffer row 0 is the icon's top row, matching
    // the order of the input pixels.
    format.bmiHeader.biHeight = -read.height;
    format.bmiHeader.biPlanes = 1;
    // With 32 bits per pixel, the 3-pixel rows need no padding, so byte i*4 starts pixel i in both
    // buffers.
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::CreateCompatibleDC(nullptr);
    read.bgra.resize(std::size_t(read.width) * read.height * 4);
    ::GetDIBits(dc, info.hbmColor, 0, read.height, read.bgra.data(), &format, DIB_RGB_COLORS);
    std::vector<std::uint32_t> mask(std::size_t(read.width) * read.height);
    ::GetDIBits(dc, info.hbmMask, 0, read.height, mask.data(), &format, DIB_RGB_COLORS);
    // Only the low 24 colour bits are tested. A set mask bit read back at 32 bits carries colour,
    // so any nonzero colour marks the pixel masked.
    for (std::uint32_t pixel : mask) read.masked.push_back((pixel & 0xFFFFFF) != 0);
    ::DeleteDC(dc);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return read;
}

TEST(WindowIcon, KeepsEveryPixelWithItsAlphaAndMasksTheTransparentOnes) {
    // 3 by 2, so that rows are not whole words in either bitmap.
    const std::array<std::uint8_t, 24> rgba = {
        0xFF, 0x00, 0x00, 0xFF,  0x00, 0xFF, 0x00, 0x80,  0x00, 0x00, 0xFF, 0x00,
        0x12, 0x34, 0x56, 0x78,  0xFF, 0xFF, 0xFF, 0xFF,  0x00, 0x00, 0x00, 0x00,
    };
    // The input is 3 by 2 RGBA. The icon should hold the same pixels in blue-green-red-alpha
    // order, with the mask set exactly where alpha is 0, here pixels 2 and 5.
    HICON icon = create_icon({rgba, 3, 2});
    ASSERT_NE(icon, nullptr);
    const IconPixels read = read_icon(icon);
    ::DestroyIcon(icon);
    ASSERT_EQ(read.width, 3);
    ASSERT_EQ(read.height, 2);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // For example, pixel 0 is FF 00 00 FF in RGBA, so it must read back as 00 00 FF FF.
        EXPECT_EQ(read.bgra[i * 4 + 0], rgba[i * 4 + 2]);
        EXPECT_EQ(read.bgra[i * 4 + 1], rgba[i * 4 + 1]);
        EXPECT_EQ(read.bgra[i * 4 + 2], rgba[i * 4 + 0]);
        EXPECT_EQ(read.bgra[i * 4 + 3], rgba[i * 4 + 3]);
        EXPECT_EQ(read.masked[i], rgba[i * 4 + 3] == 0);
    }
}

TEST(WindowIcon, PixelsShortOfTheSizeGiveNone) {
    const std::array<std::uint8_t, 12> rgba{};
    // Twelve bytes are short of the 16 that 2 by 2 pixels need, so no icon is made. A zero size
    // with no pixels gives none either.
    EXPECT_EQ(create_icon({rgba, 2, 2}), nullptr);
    EXPECT_EQ(create_icon({{}, 0, 0}), nullptr);
}

TEST(WebEngineProfile, IsInTheLocalAppDataFolderTheShellResolves) {
    wchar_t expected[MAX_PATH];
    // GetEnvironmentVariableW returns 0 when the variable is not set.
    ASSERT_NE(::GetEnvironmentVariableW(L"LOCALAPPDATA", expected, MAX_PATH), 0u) << "the prefix has none";
    const auto folder = local_app_data();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, std::filesystem::path(expected));
    // With default settings, the profile folder is the identifier joined under the local app data
    // folder.
    EXPECT_EQ(shell::web_engine_profile_folder(config::WindowSettings{}, "com.velmora.desktop", folder),
              std::filesystem::path(expected) / "com.velmora.desktop");
}

}  // namespace
}  // namespace velmora::win32
