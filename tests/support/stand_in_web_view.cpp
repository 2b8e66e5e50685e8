// A web view for test programs of the Windows build: it creates no engine, loads nothing and
// always succeeds, so that the whole start-up runs on the real backend and its real windows.
#include "platform/win32/shell/web_view.hpp"

namespace velmora::win32 {

namespace {

class StandInWebView final : public WebView {
public:
    Result<void> navigate(std::string_view) override { return {}; }
    void set_bounds(const RECT&) override {}
    void close() override {}
};

}  // namespace

Result<std::unique_ptr<WebView>> create_web_view(const WebViewRequest&) {
    return std::make_unique<StandInWebView>();
}

}  // namespace velmora::win32
