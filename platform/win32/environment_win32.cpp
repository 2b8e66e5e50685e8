#include "platform/os/environment.hpp"

#include <windows.h>

#include <string>

#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

bool is_valid_utf16(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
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
    if (length == 0) {
        // An empty value is set, not missing.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(length, L'\0');
    length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    value.resize(length);
    if (!is_valid_utf16(value)) return std::nullopt;
    return to_utf8(value);
}

}  // namespace velmora::os
