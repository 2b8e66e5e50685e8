// The wording that the update's JSON readers share for values of the wrong type.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmora::update {

// `text` in double quotes, with quotes, backslashes and control characters escaped
// (\n, \r, \t, otherwise \u{hex}).
std::string debug_quoted(std::string_view text);

// "invalid type: <what `value` is>, expected <expected>".
std::unexpected<Error> json_type_error(const nlohmann::json& value, std::string_view expected);

// A string, or the type error that expects "a string".
Result<std::string> read_json_string(const nlohmann::json& value);

}  // namespace velmora::update
