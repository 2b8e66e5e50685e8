#include "platform/win32/shell/missing_runtime_dialog.hpp"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/os/shell_execute.hpp"

namespace velmora::win32 {

namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        // Nothing to tell the user if no handler opens it: the dialog stays as it is.
        [[maybe_unused]] auto opened = os::shell_execute(reinterpret_cast<const wchar_t*>(lparam), L"", L"open",
                                                         os::show_normal_window);
    }
    return S_OK;
}

std::wstring missing_runtime_text() {
    const std::wstring page(runtime_download_page);
    return L"Could not find the WebView2 Runtime. Make sure it is installed, or download it from <a href=\"" + page +
           L"\">" + page + L"</a>\n\nThe runtime may be installed for another user account only; it must be "
           L"installed for this account or for all users.";
}

}  // namespace

void show_missing_runtime_dialog() {
    const std::wstring title(missing_runtime_title);
    const std::wstring text = missing_runtime_text();
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = &on_dialog_event;
    // Failing to show it changes nothing that follows: the window creation fails either way.
    [[maybe_unused]] const HRESULT shown = ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace velmora::win32
