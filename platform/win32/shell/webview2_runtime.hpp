// Whether the WebView2 Runtime is installed, decided as Microsoft documents it for
// applications that ship without it: the "pv" (version) value of the runtime's client key of
// Edge Update, per machine (both registry views) or per user.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::win32 {

inline constexpr std::wstring_view runtime_client_key =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::wstring_view runtime_version_value = L"pv";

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

}  // namespace velmora::win32
