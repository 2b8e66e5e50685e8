// The web view inside a Windows window, behind one small interface. Its engine is chosen when
// the program is linked: velmora.exe links the WebView2 host (webview2_host.cpp); test
// programs link a stand-in that creates no engine.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell/backend.hpp"

namespace velmora::win32 {

struct WebViewRequest {
    HWND parent = nullptr;
    RECT bounds{};  // the parent's client area
    // The window's settings and the scripts for the start of every document.
    const shell::WindowRequest* window = nullptr;
    // The engine's profile folder; none leaves the engine its own default.
    std::optional<std::filesystem::path> profileFolder;
    std::string browserArguments;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual Result<void> navigate(std::string_view address) = 0;
    // Follows the parent's client area.
    virtual void set_bounds(const RECT& bounds) = 0;
    // Before the parent window goes; nothing is used afterwards.
    virtual void close() = 0;
};

// Creates the web view in `request.parent`; the error's text says why there is none.
Result<std::unique_ptr<WebView>> create_web_view(const WebViewRequest& request);

}  // namespace velmora::win32
