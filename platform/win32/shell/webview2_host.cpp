// The WebView2 host of velmora.exe. This tree has neither the WebView2 SDK nor its loader, so
// it finds the runtime as the loader would and stops there: with the missing-runtime dialog
// when there is none, and with a plain error when there is one.
#include "platform/os/native_text.hpp"
#include "platform/win32/shell/missing_runtime_dialog.hpp"
#include "platform/win32/shell/web_view.hpp"
#include "platform/win32/shell/webview2_runtime.hpp"

namespace velmora::win32 {

Result<std::unique_ptr<WebView>> create_web_view(const WebViewRequest&) {
    const auto runtime = find_runtime();
    if (!runtime) {
        show_missing_runtime_dialog();
        return fail("the WebView2 Runtime is not installed", "WebView2RuntimeNotFound");
    }
    const std::string which = runtime->folder ? "in " + os::to_utf8(runtime->folder->native()) + " is present"
                                              : os::to_utf8(runtime->version) + " is installed";
    return fail("WebView2 Runtime " + which + ", but this build cannot host WebView2", "WebView2NotHosted");
}

}  // namespace velmora::win32
