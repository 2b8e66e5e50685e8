#include "platform/win32/shell/win32_backend.hpp"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"
#include "platform/shell/native_backend.hpp"
#include "platform/win32/shell/missing_runtime_dialog.hpp"
#include "platform/win32/shell/webview2_runtime.hpp"

namespace velmora::win32 {

namespace {

// Static initialisation runs on the process's first thread.
const DWORD main_thread_id = ::GetCurrentThreadId();

constexpr UINT loop_ready_message = WM_APP;
constexpr UINT task_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;
constexpr const wchar_t* loop_window_class = L"VelmoraEventLoop";

class Win32Backend final : public shell::Backend {
public:
    ~Win32Backend() override {
        if (loopWindow_) ::DestroyWindow(loopWindow_);
    }

    Result<void> create_event_loop(const shell::EventLoopOptions& options) override {
        if (!options.anyThread && ::GetCurrentThreadId() != main_thread_id)
            return fail("the event loop must be created on the main thread", "EventLoopNotOnMainThread");
        // Posted tasks go to a message-only window: thread messages are lost in modal loops.
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &loop_window_procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = loop_window_class;
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return loop_error("RegisterClassExW");
        loopWindow_ = ::CreateWindowExW(0, loop_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, this);
        if (!loopWindow_) return loop_error("CreateWindowExW");
        loopThread_ = ::GetCurrentThreadId();
        return {};
    }

    Result<void> create_window(const shell::WindowRequest& request) override {
        const std::string label = request.settings ? request.settings->label : std::string();
        const auto version = installed_runtime_version();
        if (!version) {
            show_missing_runtime_dialog();
            return fail("could not create the web view of window `" + label + "`: the WebView2 Runtime is not installed",
                        "WebView2RuntimeNotFound");
        }
        return fail("could not create the web view of window `" + label + "`: WebView2 Runtime " +
                        os::to_utf8(*version) + " is installed, but this build cannot host WebView2",
                    "WebView2NotHosted");
    }

    int run() override {
        running_ = true;
        if (!quitRequested_) {
            ::PostMessageW(loopWindow_, loop_ready_message, 0, 0);
            // Ends on WM_QUIT only, so that none is left in the thread's queue for a later loop.
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        running_ = false;
        return status_;
    }

    void quit(int status) override {
        status_ = status;
        quitRequested_ = true;
        if (!running_) return;
        // WM_QUIT comes from PostQuitMessage on the loop's own thread only.
        if (on_loop_thread()) ::PostQuitMessage(status);
        else ::PostMessageW(loopWindow_, quit_message, 0, 0);
    }

    bool on_loop_thread() const override { return loopWindow_ && ::GetCurrentThreadId() == loopThread_; }
    bool loop_running() const override { return running_; }

    bool post_to_loop(std::function<void()> task) override {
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
    static std::unexpected<Error> loop_error(const char* call) {
        const std::string reason = std::string(call) + ": " + os::last_error_text();
        return fail("failed to create the event loop: " + reason, "EventLoopCreation(\"" + reason + "\")");
    }

    static LRESULT CALLBACK loop_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == loop_ready_message && self) {
            if (self->events_) self->events_->loop_ready();
            return 0;
        }
        if (message == quit_message) {
            ::PostQuitMessage(self ? self->status_.load() : 0);
            return 0;
        }
        if (message == task_message) {
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
            (*task)();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    HWND loopWindow_ = nullptr;
    DWORD loopThread_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> quitRequested_{false};
    std::atomic<int> status_{0};
};

}  // namespace

std::shared_ptr<shell::Backend> create_win32_backend() { return std::make_shared<Win32Backend>(); }

}  // namespace velmora::win32

namespace velmora::shell {

std::shared_ptr<Backend> create_native_backend() { return win32::create_win32_backend(); }

}  // namespace velmora::shell
