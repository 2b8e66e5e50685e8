// A desktop on a private X server as a user has one: a real window manager (Debian's openbox),
// a dock that reserves a strip of the screen, and what the manager tells about the windows
// (work area, frame extents) and what the screen shows.
//
//   XServer x;
//   WindowManager wm(x.display(), home.path());
//   ASSERT_TRUE(wm.failure().empty()) << wm.failure();
//   StrutDock dock(x.display(), 40);
//   auto area = wait_for_work_area(x.display(), {0, 0, 1920, 1040}, 10s);
//   ... start the program ...
//   auto client = wait_for_client(x.display(), "维莫拉 · 全网影视", 60s);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace velmora::testing {

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// openbox on `display`, with its configuration and state in private folders under `home`;
// started once it has claimed the screen (_NET_SUPPORTING_WM_CHECK on the root window).
class WindowManager {
public:
    WindowManager(const std::string& display, const std::filesystem::path& home);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager();

    // Empty once the manager runs; otherwise why it does not.
    const std::string& failure() const { return failure_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string failure_;
};

// A dock window along the bottom edge of the screen that reserves `height` pixels there
// (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT), as a panel does. It lives as long as the object.
class StrutDock {
public:
    StrutDock(const std::string& display, int height);
    StrutDock(const StrutDock&) = delete;
    StrutDock& operator=(const StrutDock&) = delete;
    ~StrutDock();

    bool shown() const { return window_ != 0; }

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    unsigned long window_ = 0;
};

// The root window's _NET_WORKAREA for the first desktop, once it is `expected`; the last
// value seen (or nothing) when it is not by the timeout.
std::optional<ScreenArea> wait_for_work_area(const std::string& display, const ScreenArea& expected,
                                             std::chrono::milliseconds timeout);

struct ClientWindow {
    unsigned long id = 0;
    // The client area in root coordinates, wherever the manager put its frame.
    ScreenArea area;
    int minWidth = 0;  // WM_NORMAL_HINTS minimum, 0 when none
    int minHeight = 0;
    // _NET_FRAME_EXTENTS as the manager set them: left, right, top, bottom.
    std::optional<std::vector<long>> frame;
};

// The viewable window titled `title` anywhere below the root (a manager reparents clients into
// frames of its own).
std::optional<ClientWindow> find_client(const std::string& display, const std::string& title);
std::optional<ClientWindow> wait_for_client(const std::string& display, const std::string& title,
                                            std::chrono::milliseconds timeout);

// What the screen shows in `area` (root coordinates), 0xRRGGBB row by row; empty on failure.
std::vector<std::uint32_t> grab_screen(const std::string& display, const ScreenArea& area);

}  // namespace velmora::testing
