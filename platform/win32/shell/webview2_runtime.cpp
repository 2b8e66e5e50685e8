/*
 * Finds the WebView2 Runtime. A set, non-empty fixed-runtime variable decides alone: its folder
 * either holds the executable or there is no runtime. Otherwise each entry of runtime_keys is read
 * in order and the first usable "pv" text is the installed version.
 */
#include "platform/win32/shell/webview2_runtime.hpp"

#include <system_error>

#include "platform/os/environment.hpp"
#include "platform/os/native_text.hpp"
#include "platform/shell/fixed_runtime.hpp"

namespace velmora::win32 {

namespace {

std::optional<std::wstring> read_version(const RuntimeKey& key) {
    const std::wstring path = std::wstring(key.software) + std::wstring(runtime_client_key);
    const std::wstring value(runtime_version_value);
    DWORD size = 0;
    // This first call passes no buffer and only asks for the value's size in bytes. A missing key,
    // a missing value or a non-string value ends here.
    if (::RegGetValueW(key.root, path.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The reported bytes, counted in wide characters, plus one spare: 26 bytes gives 14
    // characters, all zero to start.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(key.root, path.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Cuts at the first terminator, dropping it and the spare character.
    text.resize(text.find(L'\0'));
    return text;
}

}  // namespace

bool names_installed_runtime(std::wstring_view version) { return !version.empty() && version != L"0.0.0.0"; }

std::optional<std::wstring> installed_runtime_version() {
    for (const RuntimeKey& key : runtime_keys)
        if (auto version = read_version(key); version && names_installed_runtime(*version)) return version;
    return std::nullopt;
}

bool folder_holds_runtime(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / runtime_executable, error);
}

std::optional<FoundRuntime> find_runtime() {
    const std::string variable(shell::fixed_runtime_variable);
    // An unset or empty variable falls through to the registry.
    if (const auto folder = os::unicode_env(variable.c_str()); folder && !folder->empty()) {
        const std::filesystem::path path(os::to_native(*folder));
        // A folder without the executable means no runtime; the registry is then not read.
        if (!folder_holds_runtime(path)) return std::nullopt;
        return FoundRuntime{path, {}};
    }
    // For an installed runtime the folder stays empty and only the version is filled.
    if (auto version = installed_runtime_version()) return FoundRuntime{std::nullopt, std::move(*version)};
    return std::nullopt;
}

}  // namespace velmora::win32
