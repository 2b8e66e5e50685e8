/*
 * Drives a desktop on an X display: it starts openbox and waits until openbox frames new windows,
 * maps a dock that reserves a bottom strip, polls the work area, finds a titled viewable window
 * anywhere in the tree and reads screen pixels. The free functions each open a short connection
 * through Session and close it on return. StrutDock keeps its connection for its whole life,
 * because closing an Xlib connection destroys the windows it created, the dock included.
 */
#include "tests/support/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

#include "tests/support/x11_windows.hpp"

namespace velmora::testing {

namespace {

using namespace std::chrono_literals;

// Holds one connection for a single call. display is null when the server cannot be reached, and
// every caller checks for that first. The error handler makes a window that vanishes mid-search
// fail one request, not the process.
struct Session {
    explicit Session(const std::string& name) : display(XOpenDisplay(name.c_str())) { ignore_x_errors(); }
    ~Session() {
        if (display) XCloseDisplay(display);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Display* display;
};

// Searches depth-first, testing a window before its children and the children in XQueryTree order,
// so the first match wins. A window that has gone away fails XGetWindowAttributes and counts as
// not found.
std::optional<ClientWindow> search(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    if (attributes.map_state == IsViewable && window_title(display, window) == title) {
        ClientWindow client;
        client.id = window;
        Window child = 0;
        // The attributes give a position relative to the parent, which is the manager's frame once
        // the client is reparented, so the origin is translated to root coordinates.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &client.area.x, &client.area.y,
                              &child);
        client.area.width = attributes.width;
        client.area.height = attributes.height;
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize)) {
            client.minWidth = hints.min_width;
            client.minHeight = hints.min_height;
        }
        if (auto frame = cardinals(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); frame.size() == 4)
            client.frame = frame;
        return client;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<ClientWindow> found;
    for (unsigned int i = 0; i < count && !found; ++i) found = search(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

WindowManager::WindowManager(const std::string& display, const std::filesystem::path& home) {
    const auto folder = home / "window-manager";
    std::filesystem::create_directories(folder);
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                              program_environment(folder, display), folder);
    Session session(display);
    if (!session.display) {
        failure_ = "cannot open display " + display;
        return;
    }
    // openbox announces itself before it manages new windows: it is ready once a probe window
    // mapped now gets a frame. A probe mapped too early stays unframed; the next one is not.
    Display* x = session.display;
    const Window root = DefaultRootWindow(x);
    // Probing stops at the 20 second deadline or as soon as openbox exits; after either, failure_
    // carries its stderr.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
        // Until openbox sets _NET_SUPPORTING_WM_CHECK on the root, this checks again every 20 ms
        // without mapping a probe.
        if (cardinals(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) {
            std::this_thread::sleep_for(20ms);
            continue;
        }
        const Window probe = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(x, probe);
        XSync(x, False);
        bool framed = false;
        // It looks up to 25 times, 20 ms apart, which is about half a second per probe. The probe
        // counts as framed once its parent is no longer the root.
        for (int i = 0; i < 25 && !framed; ++i) {
            std::this_thread::sleep_for(20ms);
            Window top = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(x, probe, &top, &parent, &children, &count)) framed = parent != root;
            if (children) XFree(children);
        }
        XDestroyWindow(x, probe);
        XSync(x, False);
        if (framed) return;
    }
    failure_ = "openbox did not take the screen: " + process_->err();
}

WindowManager::~WindowManager() = default;

// Owns the dock's connection and closes it on destruction, which also destroys the dock window.
// The definition lives here so that the header needs no Xlib.
struct StrutDock::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

StrutDock::StrutDock(const std::string& display, int height) : connection_(std::make_unique<Connection>()) {
    ignore_x_errors();
    Display* x = connection_->display = XOpenDisplay(display.c_str());
    if (!x) return;
    const int screen = DefaultScreen(x);
    const int width = DisplayWidth(x, screen);
    // The dock sits flush with the bottom edge: on a 1080-pixel screen with height 40 it starts at
    // y 1040.
    const int top = DisplayHeight(x, screen) - height;
    const Window window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, top, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0x303030);
    const Atom dock = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each edge's strip.
    const long partial[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
    // On a 1920-pixel screen the bottom strip spans x 0 to 1919 and is height pixels tall; the
    // other edges reserve nothing.
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(partial), 12);
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(partial), 4);
    XStoreName(x, window, "velmora-test-dock");
    // Type and struts are set before mapping, so the manager finds them when it takes the window.
    // XSync pushes every request to the server before the constructor returns.
    XMapWindow(x, window);
    XSync(x, False);
    window_ = window;
}

StrutDock::~StrutDock() = default;

// Reads x, y, width and height every 20 ms. The deadline is checked after each read, so at least
// one read happens. Past the deadline it returns the last complete value even if it differs, or
// nothing if there never was one; a 40-pixel dock on 1920x1080 should give {0, 0, 1920, 1040}.
std::optional<ScreenArea> wait_for_work_area(const std::string& display, const ScreenArea& expected,
                                             std::chrono::milliseconds timeout) {
    Session session(display);
    if (!session.display) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<ScreenArea> seen;
    for (;;) {
        const auto values = cardinals(session.display, DefaultRootWindow(session.display), "_NET_WORKAREA", XA_CARDINAL);
        if (values.size() >= 4)
            seen = ScreenArea{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                              static_cast<int>(values[3])};
        if ((seen && *seen == expected) || std::chrono::steady_clock::now() > deadline) return seen;
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<ClientWindow> find_client(const std::string& display, const std::string& title) {
    Session session(display);
    if (!session.display) return std::nullopt;
    return search(session.display, DefaultRootWindow(session.display), title);
}

// Looks at least once, then every 50 ms until the deadline; each look opens its own connection.
std::optional<ClientWindow> wait_for_client(const std::string& display, const std::string& title,
                                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto client = find_client(display, title)) return client;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::vector<std::uint32_t> grab_screen(const std::string& display, const ScreenArea& area) {
    Session session(display);
    std::vector<std::uint32_t> pixels;
    // Returns empty when the display fails, the area is empty or XGetImage fails, as it does for
    // an area that leaves the screen.
    if (!session.display || area.width <= 0 || area.height <= 0) return pixels;
    XImage* image = XGetImage(session.display, DefaultRootWindow(session.display), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
    XDestroyImage(image);
    return pixels;
}

}  // namespace velmora::testing
