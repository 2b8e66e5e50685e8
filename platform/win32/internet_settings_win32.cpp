/*
 * Reads the current user's proxy settings from the registry: whether a proxy is on, the server
 * string and the bypass list.
 */
#include "platform/os/internet_settings.hpp"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

std::optional<DWORD> read_dword(const wchar_t* name) {
    DWORD value = 0;
    // RRF_RT_REG_DWORD makes a value of any other type fail, so it reads as missing.
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, internet_settings_key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// A value that is missing, of another type or unreadable counts as empty.
std::string read_text(const wchar_t* name) {
    // The size query and the read are separate calls, so the value can change between them; after
    // three such races the result is empty.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, internet_settings_key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
            return {};
        // size is in bytes. The extra wide character leaves room for a terminator, and the find
        // below cuts the text at the first NUL.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS status =
            ::RegGetValueW(HKEY_CURRENT_USER, internet_settings_key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size);
        // Grown between the two reads: once more.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return {};
        text.resize(text.find(L'\0'));
        return to_utf8(text);
    }
    return {};
}

}  // namespace

InternetSettings read_internet_settings() {
    // A missing ProxyEnable counts as 0, meaning off.
    return {.proxy_enable = read_dword(L"ProxyEnable").value_or(0) != 0,
            .proxy_server = read_text(L"ProxyServer"),
            .proxy_override = read_text(L"ProxyOverride")};
}

}  // namespace velmora::os
