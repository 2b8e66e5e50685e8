// The operating system's own texts for its error codes (errno, GetLastError).
#pragma once

#include <string>

namespace velmora::os {

// The text for `code` as the system words it, in UTF-8.
std::string system_error_text(int code);

// The text for the calling thread's last error (errno on POSIX, GetLastError on Windows).
std::string last_error_text();

}  // namespace velmora::os
