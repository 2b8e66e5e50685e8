// Text in the form the operating system's own calls take: UTF-8 bytes on POSIX,
// UTF-16 on Windows.
#pragma once

#include <string>
#include <string_view>

namespace velmora::os {

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeString = std::basic_string<NativeChar>;
using NativeStringView = std::basic_string_view<NativeChar>;

// Invalid UTF-8 becomes U+FFFD; characters outside the BMP become surrogate pairs on Windows.
NativeString to_native(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(NativeStringView text);

}  // namespace velmora::os
