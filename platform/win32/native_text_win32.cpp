/*
 * Converts between UTF-8 and the platform's wide strings. Each direction makes a sizing call
 * first, then the call that fills the output.
 */
#include "platform/os/native_text.hpp"

#include <windows.h>

namespace velmora::os {

// Without MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS both directions replace
// ill-formed input by U+FFFD.
NativeString to_native(std::string_view utf8) {
    // A zero-length conversion is an error for these functions, so empty input returns early.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    NativeString out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
    return out;
}

std::string to_utf8(NativeStringView text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // length is the exact output size, because the input carries no terminator to count.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace velmora::os
