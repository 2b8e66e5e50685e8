// A private X server (Xvfb on a free display) and what a window manager would see of the
// windows on it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;  // _NET_WM_NAME, else WM_NAME
    bool viewable = false;
    int x = 0;
    int y = 0;
    int width = 0;   // inner (client) size
    int height = 0;
    int minWidth = 0;  // WM_NORMAL_HINTS minimum, 0 when none
    int minHeight = 0;
};

// The first image of a window's _NET_WM_ICON: one ARGB value per pixel, row by row.
struct WindowIcon {
    unsigned long width = 0;
    unsigned long height = 0;
    std::vector<std::uint32_t> argb;
};

class XServer {
public:
    // Starts Xvfb with one screen of `width` x `height` (1920x1080 unless given) on the first
    // free display.
    XServer() : XServer(1920, 1080) {}
    XServer(int width, int height);
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N"
    const std::string& display() const { return display_; }

    // The root window's children, in stacking order.
    std::vector<TopLevelWindow> top_levels() const;
    std::vector<TopLevelWindow> viewable_top_levels() const;

    // Waits until a viewable top-level window titled `title` exists.
    std::optional<TopLevelWindow> wait_for_window(const std::string& title, std::chrono::milliseconds timeout) const;

    // The icon the window gives the window manager, if any.
    std::optional<WindowIcon> icon(unsigned long window) const;

    // Asks the window to close as a window manager does: a WM_DELETE_WINDOW client message.
    bool send_delete_window(unsigned long window) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace velmora::testing
