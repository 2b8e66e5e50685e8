/*
 * Reads and sets environment variables through the C library: a read value is returned only if it
 * is valid UTF-8, and a setenv failure becomes the program's os error from errno.
 */
#include "platform/os/environment.hpp"

#include <cerrno>
#include <cstdlib>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (to_utf8(text) != text) return std::nullopt;  // not valid UTF-8
    return text;
}

Result<void> set_env(std::string_view name, std::string_view value) {
    const std::string key(name);
    const std::string text(value);
    // The final 1 replaces a value the variable already has.
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) return std::unexpected(os_error(errno));
    return {};
}

}  // namespace velmora::os
