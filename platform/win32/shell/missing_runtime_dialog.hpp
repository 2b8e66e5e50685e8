// The error dialog for a missing WebView2 Runtime: a task dialog, which needs version 6 of
// the common controls (the program's manifest binds it).
#pragma once

#include <string_view>

namespace velmora::win32 {

inline constexpr std::wstring_view missing_runtime_title = L"Error";
inline constexpr std::wstring_view runtime_download_page =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Shows the dialog, without an owner window, until it is closed (its OK button, Escape or
// the close box). Its text begins "Could not find the WebView2 Runtime.", links the download
// page, which opens in the system's default handler for links, and notes that the runtime may
// be installed for another user account only.
void show_missing_runtime_dialog();

}  // namespace velmora::win32
