#include "platform/os/last_error.hpp"

#include <cerrno>
#include <cstring>

namespace velmora::os {

std::string system_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in `buffer`.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::string last_error_text() { return system_error_text(errno); }

}  // namespace velmora::os
