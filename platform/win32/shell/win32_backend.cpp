/*
 * Implements the shell backend on Windows. One thread owns a hidden message-only window that
 * receives the loop-ready, quit and posted-task messages, while every created window carries a
 * NativeWindow record that its window procedure reaches through GWLP_USERDATA. run and
 * post_to_loop send to the loop window that create_event_loop makes, so that call comes first.
 * windows_ owns each record until WM_NCDESTROY erases it and reports the window to the event
 * handler. quit, post_to_loop and loop_running may be called from other threads and rely on the
 * atomic flags.
 */
#include "platform/win32/shell/win32_backend.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"
#include "platform/shell/native_backend.hpp"
#include "platform/shell/web_engine_options.hpp"
#include "platform/shell/window_geometry.hpp"
#include "platform/win32/shell/known_folder.hpp"
#include "platform/win32/shell/web_view.hpp"
#include "platform/win32/shell/window_icon.hpp"
#include "platform/win32/shell/window_metrics.hpp"

namespace velmora::win32 {

namespace {

// Static initialisation runs on the process's first thread.
const DWORD main_thread_id = ::GetCurrentThreadId();

// Private messages of the loop window, in the range WM_APP opens for the application.
constexpr UINT loop_ready_message = WM_APP;
constexpr UINT task_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;
constexpr const wchar_t* loop_window_class = L"VelmoraEventLoop";
// Used when the settings name no window class of their own.
constexpr const wchar_t* default_window_class = L"VelmoraWindow";

class Win32Backend;

// One window of the backend, from its creation to WM_NCDESTROY.
struct NativeWindow {
    // Lets the static window procedure reach the backend that owns this record.
    Win32Backend* backend = nullptr;
    HWND handle = nullptr;
    std::string label;
    // Checked on WM_CLOSE: false swallows every close request.
    bool closable = true;
    // Limits from the settings, scaled to pixels on each WM_GETMINMAXINFO at the window's current
    // DPI.
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
    // Closed and released in WM_DESTROY, before the record itself is erased in WM_NCDESTROY.
    std::unique_ptr<WebView> view;
    // Only a window whose creation succeeded is reported when it goes.
    bool created = false;
};

// Gives a zero rectangle if GetClientRect fails, because area starts zeroed.
RECT client_area(HWND window) {
    RECT area{};
    ::GetClientRect(window, &area);
    return area;
}

// Custom schemes appear to WebView2 pages under http(s)://<scheme>.localhost.
std::string window_address(const config::WindowSettings& settings) {
    // External and custom-protocol addresses are used as written; only app paths are rewritten.
    if (const auto* external = std::get_if<config::ExternalUrl>(&settings.url)) return external->url.href();
    if (const auto* custom = std::get_if<config::CustomProtocolUrl>(&settings.url)) return custom->url.href();
    // Leading slashes are stripped so "/index.html" and "index.html" both follow the host's single
    // slash.
    std::string path = std::get<config::AppUrl>(settings.url).path.generic_string();
    while (path.starts_with('/')) path.erase(0, 1);
    return std::string(settings.useHttpsScheme ? "https" : "http") + "://velmora.localhost/" + path;
}

class Win32Backend final : public shell::Backend {
public:
    ~Win32Backend() override {
        // Keeps WM_NCDESTROY from reporting the windows destroyed below.
        closing_ = true;
        // The handles are copied first because each DestroyWindow erases its record from windows_,
        // which would break a loop over the vector.
        std::vector<HWND> open;
        for (const auto& window : windows_) open.push_back(window->handle);
        for (HWND handle : open) ::DestroyWindow(handle);
        // The icon goes only after the windows that showed it.
        if (icon_) ::DestroyIcon(icon_);
        if (loopWindow_) ::DestroyWindow(loopWindow_);
    }

    Result<void> create_event_loop(const shell::EventLoopOptions& options) override {
        // anyThread lifts this rule. main_thread_id is the thread that ran static initialisation.
        if (!options.anyThread && ::GetCurrentThreadId() != main_thread_id)
            return fail("the event loop must be created on the main thread", "EventLoopNotOnMainThread");
        // Before the process has any window.
        make_process_dpi_aware();
        // Posted tasks go to a message-only window: thread messages are lost in modal loops.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &loop_window_procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = loop_window_class;
        // A class already registered in this process, for example by an earlier backend, is
        // reused.
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return loop_error("RegisterClassExW");
        // HWND_MESSAGE makes the window message-only. `this` is its creation parameter, which
        // loop_window_procedure stores on WM_NCCREATE.
        loopWindow_ = ::CreateWindowExW(0, loop_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, this);
        if (!loopWindow_) return loop_error("CreateWindowExW");
        // GetMessageW on this thread is the only loop that receives the loop window's messages.
        loopThread_ = ::GetCurrentThreadId();
        identifier_ = options.identifier;
        // If icon creation fails, icon_ stays null and windows get no WM_SETICON.
        if (options.defaultWindowIcon) icon_ = create_icon(*options.defaultWindowIcon);
        return {};
    }

    Result<void> create_window(const shell::WindowRequest& request) override {
        const config::WindowSettings& settings = *request.settings;
        // A custom class name from the settings is registered on first use like the default one.
        const std::wstring className = settings.windowClassname ? os::to_native(*settings.windowClassname)
                                                                : std::wstring(default_window_class);
        TRY(register_window_class(className));

        // Placed on the primary monitor at its scale.
        const unsigned dpi = primary_monitor_dpi();
        const WindowStyles styles = window_styles(settings);
        // Two frames are passed, the standard styles' and this window's own, both measured at the
        // primary monitor's DPI.
        const auto placement =
            shell::initial_placement(settings, shell::scale_factor(dpi), primary_work_area(),
                                     window_frame(standard_window_styles.style, standard_window_styles.exStyle, dpi),
                                     window_frame(styles.style, styles.exStyle, dpi));

        // The record is the creation parameter, so window_procedure attaches it on WM_NCCREATE,
        // before the messages that follow.
        auto window = std::make_unique<NativeWindow>();
        window->backend = this;
        window->label = settings.label;
        window->closable = settings.closable;
        window->minWidth = settings.minWidth;
        window->minHeight = settings.minHeight;
        window->maxWidth = settings.maxWidth;
        window->maxHeight = settings.maxHeight;
        const std::wstring title = os::to_native(settings.title);
        HWND handle = ::CreateWindowExW(styles.exStyle, className.c_str(), title.c_str(), styles.style,
                                        placement.position ? placement.position->x : CW_USEDEFAULT,
                                        placement.position ? placement.position->y : CW_USEDEFAULT,
                                        placement.outer.width, placement.outer.height, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), window.get());
        // On failure the unique_ptr frees the record when the function returns.
        if (!handle) return window_error(settings.label, "CreateWindowExW: " + os::last_error_text());
        // From here windows_ owns the record. Any DestroyWindow below erases it in WM_NCDESTROY,
        // leaving `created` dangling, so each such branch returns at once.
        NativeWindow& created = *windows_.emplace_back(std::move(window));
        // The big and the small icon are given the one image.
        if (icon_) {
            ::SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
            ::SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
        }
        // Greys the system menu's Close item to match WM_CLOSE being ignored.
        if (!settings.closable)
            ::EnableMenuItem(::GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

        WebViewRequest viewRequest;
        viewRequest.parent = handle;
        viewRequest.bounds = client_area(handle);
        viewRequest.window = &request;
        // The profile folder is derived from the settings, the loop's identifier and LocalAppData,
        // which may be absent.
        viewRequest.profileFolder = shell::web_engine_profile_folder(settings, identifier_, local_app_data());
        viewRequest.browserArguments = shell::browser_arguments(settings);
        auto view = create_web_view(viewRequest);
        // `created` is still false, so destroying the window here reports nothing to the event
        // handler.
        if (!view) {
            ::DestroyWindow(handle);
            return fail("could not create the web view of window `" + settings.label + "`: " + view.error().text(),
                        view.error().debug());
        }
        // Set only now: any WM_SIZE before this finds no view and skips set_bounds.
        created.view = std::move(*view);

        // Maximized wins over focus. A visible window that is not to take focus is shown without
        // activation.
        if (settings.visible) {
            ::ShowWindow(handle, settings.maximized ? SW_SHOWMAXIMIZED
                                 : settings.focus   ? SW_SHOWNORMAL
                                                    : SW_SHOWNOACTIVATE);
            if (settings.focus) ::SetForegroundWindow(handle);
        }
        // A failed navigation destroys the window as a failed view does; WM_DESTROY closes the
        // view.
        if (auto loaded = created.view->navigate(window_address(settings)); !loaded) {
            ::DestroyWindow(handle);
            return fail("could not load the page of window `" + settings.label + "`: " + loaded.error().text(),
                        loaded.error().debug());
        }
        // From now on this window's destruction is reported.
        created.created = true;
        return {};
    }

    // If quit came before run, the loop is skipped and the stored status is returned at once.
    int run() override {
        running_ = true;
        // Posted first so that loop_ready reaches the handler from inside the running loop.
        if (!quitRequested_) {
            ::PostMessageW(loopWindow_, loop_ready_message, 0, 0);
            // Ends on WM_QUIT only, so that none is left in the thread's queue for a later loop.
            MSG message;
            // GetMessageW gives -1 on error, which also ends this loop.
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        running_ = false;
        return status_;
    }

    // Before run, only the status and the request are kept, and run then returns without pumping.
    void quit(int status) override {
        status_ = status;
        quitRequested_ = true;
        if (!running_) return;
        // WM_QUIT comes from PostQuitMessage on the loop's own thread only.
        if (on_loop_thread()) ::PostQuitMessage(status);
        else ::PostMessageW(loopWindow_, quit_message, 0, 0);
    }

    // False before create_event_loop, while there is no loop window and loopThread_ is still 0.
    bool on_loop_thread() const override { return loopWindow_ && ::GetCurrentThreadId() == loopThread_; }
    bool loop_running() const override { return running_; }

    // The task travels as a heap pointer in lparam, and loop_window_procedure takes it over. If
    // posting fails, it is deleted here and false is returned.
    bool post_to_loop(std::function<void()> task) override {
        // Refused while run is not pumping, so that no task waits in a queue nobody reads.
        if (!running_) return false;
        auto* posted = new std::function<void()>(std::move(task));
        if (::PostMessageW(loopWindow_, task_message, 0, reinterpret_cast<LPARAM>(posted))) return true;
        delete posted;
        return false;
    }

    std::string page_transport_script() const override {
        // No web view is ever created here: a page could not reach the host.
        return "(() => () => Promise.reject('no WebView2 host'))()";
    }

private:
    // The debug text repeats the reason in a WindowCreation("...") form.
    static std::unexpected<Error> window_error(const std::string& label, const std::string& reason) {
        return fail("could not create window `" + label + "`: " + reason, "WindowCreation(\"" + reason + "\")");
    }

    // Each class name is registered at most once per backend, and classes_ remembers the names
    // already done.
    Result<void> register_window_class(const std::wstring& name) {
        if (std::ranges::find(classes_, name) != classes_.end()) return {};
        // No class cursor: the web view covering the client area sets its own.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &window_procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        // COLOR_WINDOW + 1 is the colour-index-as-brush form that window classes accept.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = name.c_str();
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("could not register the window class: RegisterClassExW: " + os::last_error_text());
        classes_.push_back(name);
        return {};
    }

    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
        // Attaches the record and tells it its handle. This is the first message that carries
        // lpCreateParams.
        if (message == WM_NCCREATE) {
            auto* window = static_cast<NativeWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
            window->handle = handle;
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        }
        // WM_GETMINMAXINFO comes before WM_NCCREATE, with no window record yet.
        auto* window = reinterpret_cast<NativeWindow*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
        // Messages before WM_NCCREATE, and after WM_NCDESTROY clears the pointer, get default
        // handling only.
        if (!window) return ::DefWindowProcW(handle, message, wparam, lparam);
        switch (message) {
        case WM_GETMINMAXINFO:
            limit_size(*window, *reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_SIZE:
            // A minimised window has an empty client area, which the view is not given.
            if (window->view && wparam != SIZE_MINIMIZED) window->view->set_bounds(client_area(handle));
            return 0;
        case WM_DPICHANGED: {
            // A window moved to a monitor of another scale takes the size the system suggests.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // Returning without DefWindowProcW keeps the window open, since only DefWindowProcW
            // turns WM_CLOSE into DestroyWindow.
            if (!window->closable) return 0;
            break;
        case WM_DESTROY:
            // The view is closed while the parent still exists, as WebView::close requires.
            if (window->view) {
                window->view->close();
                window->view.reset();
            }
            return 0;
        case WM_NCDESTROY: {
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
            Win32Backend& backend = *window->backend;
            // The label is copied and `report` computed before erase_if frees the record they come
            // from.
            const std::string label = window->label;
            // While the destructor is closing everything, no destruction is reported.
            const bool report = window->created && !backend.closing_ && backend.events_;
            std::erase_if(backend.windows_, [&](const auto& owned) { return owned.get() == window; });
            // Reported after the record is gone, so the handler already sees windows_ without it.
            if (report) backend.events_->window_destroyed(label);
            return ::DefWindowProcW(handle, message, wparam, lparam);
        }
        default:
            break;
        }
        return ::DefWindowProcW(handle, message, wparam, lparam);
    }

    // The limits at the window's current scale, around the frame of its current style.
    static void limit_size(const NativeWindow& window, MINMAXINFO& info) {
        // The styles are read as they are now, so the frame matches the window's present style.
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window.handle, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window.handle, GWL_EXSTYLE));
        const unsigned dpi = window_dpi(window.handle);
        const double scale = shell::scale_factor(dpi);
        const shell::FrameExtents frame = window_frame(style, exStyle, dpi);
        // Only limits set in the settings are written. The others keep the system's defaults
        // already in info.
        const auto minimum = shell::outer_limit(window.minWidth, window.minHeight, scale, frame);
        if (minimum.width) info.ptMinTrackSize.x = *minimum.width;
        if (minimum.height) info.ptMinTrackSize.y = *minimum.height;
        const auto maximum = shell::outer_limit(window.maxWidth, window.maxHeight, scale, frame);
        if (maximum.width) info.ptMaxTrackSize.x = *maximum.width;
        if (maximum.height) info.ptMaxTrackSize.y = *maximum.height;
    }

    // The reason names the failed call and the system's last-error text, which must still be
    // current when this runs.
    static std::unexpected<Error> loop_error(const char* call) {
        const std::string reason = std::string(call) + ": " + os::last_error_text();
        return fail("failed to create the event loop: " + reason, "EventLoopCreation(\"" + reason + "\")");
    }

    // Serves only the backend's three private messages, with default handling for everything else.
    static LRESULT CALLBACK loop_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Before WM_NCCREATE stores the backend, self is null and loop_ready is not handled.
        if (message == loop_ready_message && self) {
            if (self->events_) self->events_->loop_ready();
            return 0;
        }
        if (message == quit_message) {
            ::PostQuitMessage(self ? self->status_.load() : 0);
            return 0;
        }
        if (message == task_message) {
            // Takes back ownership of the pointer post_to_loop released and deletes it after the
            // call.
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
            (*task)();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // Null until create_event_loop succeeds, and run and post_to_loop post to it.
    HWND loopWindow_ = nullptr;
    // 0 until the loop window exists, which on_loop_thread relies on.
    DWORD loopThread_ = 0;
    std::string identifier_;
    HICON icon_ = nullptr;
    // The class names already registered by this backend.
    std::vector<std::wstring> classes_;
    std::vector<std::unique_ptr<NativeWindow>> windows_;
    // Set only by the destructor.
    bool closing_ = false;
    // Atomic because quit, post_to_loop and loop_running may read it from other threads.
    std::atomic<bool> running_{false};
    std::atomic<bool> quitRequested_{false};
    // The exit code that run returns and the loop window's quit message uses.
    std::atomic<int> status_{0};
};

}  // namespace

// The backend is shared, and its destructor destroys every window still open.
std::shared_ptr<shell::Backend> create_win32_backend() { return std::make_shared<Win32Backend>(); }

}  // namespace velmora::win32

namespace velmora::shell {

// The shell's platform-neutral factory resolves to this backend on Windows.
std::shared_ptr<Backend> create_native_backend() { return win32::create_win32_backend(); }

}  // namespace velmora::shell
