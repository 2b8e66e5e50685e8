/*
 * Starts a private Xvfb server and reads back what its windows announce. XServer learns its
 * display number from a pipe that Xvfb writes once ready. Each query opens its own Connection,
 * which installs the handler that ignores X errors, so a window closing mid-query fails only that
 * request. cardinals and window_title read typed properties and titles for these queries and for
 * the desktop helpers.
 */
#include "tests/support/x11_session.hpp"

#include "tests/support/child_process.hpp"
#include "tests/support/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace velmora::testing {

namespace {

struct Connection {
    explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        ignore_x_errors();
    }
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
    Display* display;
};

}  // namespace

// The static local is initialised once per process, even across threads, so the handler is set
// once. Returning 0 lets the caller of the failed request carry on.
void ignore_x_errors() {
    static const auto installed = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    (void)installed;
}

// Reads from offset 0 and accepts the property only when its type matches and its format is 32,
// which Xlib hands over as an array of long. Any other case yields empty, and the buffer is freed
// either way.
std::vector<long> cardinals(Display* display, Window window, const char* name, Atom type, long length) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && actual == type && format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

std::string window_title(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == utf8) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    // An empty or missing _NET_WM_NAME falls back to WM_NAME.
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

XServer::XServer(int width, int height) {
    int fds[2];
    // Without a pipe, pid_ stays -1 and running() is false.
    if (::pipe(fds) != 0) return;
    const std::string writeFd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", writeFd, "-screen", "0", screen,
                                     "-nolisten",     "tcp",        "-noreset"};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = spawn_tied(args.data(), environ, "/dev/null", "/dev/null", false);
    ::close(fds[1]);

    // The parent first closes its copy of the write end, so a read sees end of file if Xvfb exits
    // without writing. Bytes are read one by one up to the newline, with up to 10 s each; 7 then a
    // newline gives ":7", and no digits leave display_ empty.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

// Stops Xvfb with SIGTERM and waits for it, so the child is reaped before the object goes.
XServer::~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

// Lists only the root's direct children, bottom of the stack first, with positions relative to the
// root. A child that vanishes before its attributes are read is skipped.
std::vector<TopLevelWindow> XServer::top_levels() const {
    std::vector<TopLevelWindow> result;
    Connection connection(display_);
    Display* display = connection.display;
    if (!display) return result;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return result;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        TopLevelWindow window;
        window.id = children[i];
        window.title = window_title(display, children[i]);
        window.viewable = attributes.map_state == IsViewable;
        window.x = attributes.x;
        window.y = attributes.y;
        window.width = attributes.width;
        window.height = attributes.height;
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display, children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
            window.minWidth = hints.min_width;
            window.minHeight = hints.min_height;
        }
        result.push_back(std::move(window));
    }
    if (children) XFree(children);
    return result;
}

std::vector<TopLevelWindow> XServer::viewable_top_levels() const {
    std::vector<TopLevelWindow> result;
    for (auto& window : top_levels())
        if (window.viewable) result.push_back(std::move(window));
    return result;
}

// Scans at least once, then every 50 ms until the deadline, and returns the first viewable match
// from the bottom of the stack.
std::optional<TopLevelWindow> XServer::wait_for_window(const std::string& title,
                                                       std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (auto& window : viewable_top_levels())
            if (window.title == title) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<WindowIcon> XServer::icon(unsigned long window) const {
    Connection connection(display_);
    if (!connection.display) return std::nullopt;
    // The property holds width, height, then width * height pixels, and only the first image is
    // copied; a 16x16 icon needs 258 items. At most 1 << 20 items are read, so an image over
    // 1048574 pixels is cut short and rejected.
    const auto items = cardinals(connection.display, window, "_NET_WM_ICON", XA_CARDINAL, 1 << 20);
    if (items.size() < 2 || items[0] <= 0 || items[1] <= 0 || items[0] > 4096 || items[1] > 4096) return std::nullopt;
    const auto width = static_cast<unsigned long>(items[0]);
    const auto height = static_cast<unsigned long>(items[1]);
    if (width * height > items.size() - 2) return std::nullopt;
    WindowIcon icon{width, height, {}};
    for (std::size_t i = 0; i < width * height; ++i) icon.argb.push_back(static_cast<std::uint32_t>(items[2 + i]));
    return icon;
}

bool XServer::send_delete_window(unsigned long window) const {
    Connection connection(display_);
    Display* display = connection.display;
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the event goes to the client that created the window, and XSync delivers
    // it before the connection closes. The result says only that the event was sent, not that the
    // window closed.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return sent != 0;
}

}  // namespace velmora::testing
