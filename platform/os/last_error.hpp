// The operating system's own texts for its error codes (errno, GetLastError).
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace velmora::os {

// The text for `code` as the system words it, in UTF-8.
std::string system_error_text(int code);

// The error for a system code as the program reports it: "<text> (os error N)",
// the text empty where the system has none.
Error os_error(int code);

// os_error's form for a code whose text the caller has.
inline Error os_error(std::int64_t code, const std::string& message) {
    return Error(message + " (os error " + std::to_string(code) + ")",
                 "Os { code: " + std::to_string(code) + ", message: \"" + message + "\" }");
}

// The text for the calling thread's last error (errno on POSIX, GetLastError on Windows).
std::string last_error_text();

}  // namespace velmora::os
