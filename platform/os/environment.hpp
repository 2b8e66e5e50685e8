// Reading the process environment.
#pragma once

#include <optional>
#include <string>

namespace velmora::os {

// The variable's value in UTF-8; none when it is unset or not valid Unicode.
std::optional<std::string> unicode_env(const char* name);

}  // namespace velmora::os
