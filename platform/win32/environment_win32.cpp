/*
 * Reads and sets environment variables of the current process through the wide Windows API,
 * converting names and values between UTF-8 and UTF-16.
 */
#include "platform/os/environment.hpp"

#include <windows.h>

#include <string>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

bool is_valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A high surrogate must be followed by a low one, and a lone low surrogate fails as well.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> unicode_env(const char* name) {
    const std::wstring wide_name = to_native(name);
    DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // A length of 0 means the variable is either missing or empty, and the last error tells the
    // two apart.
    if (length == 0) {
        // An empty value is set, not missing.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The first call's length includes the terminator. The second call returns the length without
    // it, so the resize drops the trailing NUL.
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    value.resize(length);
    // A value with unpaired surrogates cannot become UTF-8, so it is reported as absent, like a
    // missing variable.
    if (!is_valid_utf16(value)) return std::nullopt;
    return to_utf8(value);
}

Result<void> set_env(std::string_view name, std::string_view value) {
    // The system allows "=" only as a name's first character, where it marks a drive's folder.
    if (name.empty() || name.find('=', 1) != std::string_view::npos)
        return std::unexpected(os_error(ERROR_INVALID_PARAMETER));
    if (!::SetEnvironmentVariableW(to_native(name).c_str(), to_native(value).c_str()))
        return std::unexpected(os_error(static_cast<int>(::GetLastError())));
    return {};
}

}  // namespace velmora::os
