// Where the WebView2 Runtime is, decided as Microsoft documents it for applications that ship
// without it. WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when set, names the one folder the loader
// uses: it holds a runtime when the runtime's executable, msedgewebview2.exe, is a file in it.
// Otherwise the installed runtime is found by the "pv" (version) value of its client key of
// Edge Update, per machine (both registry views) or per user.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::win32 {

inline constexpr std::wstring_view runtime_client_key =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::wstring_view runtime_version_value = L"pv";
inline constexpr std::wstring_view runtime_executable = L"msedgewebview2.exe";

struct RuntimeKey {
    HKEY root;
    std::wstring_view software;  // the SOFTWARE folder the client key lies under
};

// In the documented order: per machine on 64-bit Windows, per machine on 32-bit Windows,
// per user.
inline const std::array<RuntimeKey, 3> runtime_keys = {{
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\"},
}};

// A "pv" text that names an installed runtime: an empty text and "0.0.0.0" mean none.
bool names_installed_runtime(std::wstring_view version);

// The installed runtime's version from the first key whose "pv" names one, or none.
std::optional<std::wstring> installed_runtime_version();

bool folder_holds_runtime(const std::filesystem::path& folder);

// The runtime the loader would start: the folder of WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when
// that is set (and holds one), else the installed runtime's version.
struct FoundRuntime {
    std::optional<std::filesystem::path> folder;
    std::wstring version;  // of an installed runtime
};
std::optional<FoundRuntime> find_runtime();

}  // namespace velmora::win32
