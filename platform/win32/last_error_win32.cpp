/*
 * Turns Windows error codes into UTF-8 text and Error values, using the system's message table.
 */
#include "platform/os/last_error.hpp"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

std::optional<std::string> system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, and LocalFree releases it after the text is copied out.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::nullopt;
    std::wstring_view text(buffer, length);
    // System messages end with a line break that callers do not want.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
    std::string out = to_utf8(text);
    ::LocalFree(buffer);
    return out;
}

}  // namespace

std::string system_error_text(int code) {
    // Codes pass through DWORD, so -1 becomes 4294967295 in both the lookup and the fallback text.
    const auto number = static_cast<DWORD>(code);
    return system_message(number).value_or("Unknown error " + std::to_string(number));
}

Error os_error(int code) {
    const auto number = static_cast<DWORD>(code);
    // With no system message, the Error keeps the code and an empty text.
    return os_error(std::int64_t{number}, system_message(number).value_or(std::string()));
}

std::string last_error_text() { return system_error_text(static_cast<int>(::GetLastError())); }

}  // namespace velmora::os
