#include "platform/os/environment.hpp"

#include <cstdlib>

#include "platform/os/native_text.hpp"

namespace velmora::os {

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (to_utf8(text) != text) return std::nullopt;  // not valid UTF-8
    return text;
}

}  // namespace velmora::os
