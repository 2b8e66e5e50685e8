#include "platform/os/last_error.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora::os {

std::string system_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in `buffer`.
    return ::strerror_r(code, buffer, sizeof buffer);
}

Error os_error(int code) {
    return os_error(code, std::system_category().message(code));
}

std::string last_error_text() { return system_error_text(errno); }

}  // namespace velmora::os
