// Reading and setting the process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::os {

// The variable's value in UTF-8; none when it is unset or not valid Unicode.
std::optional<std::string> unicode_env(const char* name);

// Sets the variable for this process and the programs it starts; the error is the system's.
Result<void> set_env(std::string_view name, std::string_view value);

}  // namespace velmora::os
