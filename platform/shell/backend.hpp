// What the window-shell platform needs from a native backend (GTK here, WebView2 on Windows):
// the event loop, windows with their web views, and the page-to-host transport.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/config/window_settings.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/rgba_icon.hpp"
#include "platform/acl/acl.hpp"

namespace velmora::shell {

// One page message as the backend's sender hands it over.
struct PageMessage {
    std::string body;       // the page's own text ({"cmd", "payload"} as JSON), as it arrived
    std::string invokeKey;  // added by the sender
    // The sending document as the sender reports it from a world page scripts cannot reach.
    acl::CallerPage caller;
};

// Calls from the backend into the platform, always on the event loop's thread.
class BackendEvents {
public:
    using Reply = std::function<void(Result<std::string>)>;

    virtual ~BackendEvents() = default;
    // The event loop runs: once, before anything else it dispatches.
    virtual void loop_ready() = 0;
    virtual void window_destroyed(std::string_view label) = 0;
    // A message a page posted to the host; `reply` answers the page, once.
    virtual void page_message(const PageMessage& message, Reply reply) = 0;
};

struct EventLoopOptions {
    bool anyThread = false;
    std::string identifier;  // names the web engine's profile folder
    const shell::Assets* assets = nullptr;
    std::optional<shell::RgbaIcon> defaultWindowIcon;
};

struct WindowRequest {
    const config::WindowSettings* settings = nullptr;
    // At the start of every document, frames included: the sender in a script world of its own
    // that page scripts cannot reach, then these in the page's world, in order.
    std::string senderScript;
    std::vector<std::string> initScripts;
};

class Backend {
public:
    virtual ~Backend() = default;

    void attach(BackendEvents& events) { events_ = &events; }
    void detach() { events_ = nullptr; }

    // The event loop and the web-view runtime, on the calling thread.
    virtual Result<void> create_event_loop(const EventLoopOptions& options) = 0;
    virtual Result<void> create_window(const WindowRequest& request) = 0;
    // Runs the event loop until quit(); returns the status given to quit().
    virtual int run() = 0;
    virtual void quit(int status) = 0;

    virtual bool on_loop_thread() const = 0;
    virtual bool loop_running() const = 0;
    // Queues `task` on the event loop's thread; false when no loop is running.
    virtual bool post_to_loop(std::function<void()> task) = 0;

    // A JavaScript expression, evaluated in the sender's world, of a function
    // (message, invokeKey, origin, documentId) -> Promise of the reply text, rejected with the
    // error text exactly as the host gave it.
    virtual std::string page_transport_script() const = 0;

protected:
    BackendEvents* events_ = nullptr;
};

}  // namespace velmora::shell
