// The window-shell platform's JSON reader of a window's settings, for page commands that
// create windows and web views.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "platform/config/window_settings.hpp"

namespace velmora::config {

// A JSON object: every key in one of its accepted forms, each field named at most once;
// fields whose key is absent keep their defaults.
Result<WindowSettings> read_window_settings(const nlohmann::json& value);

// The same from JSON text, read to its full length (a NUL byte does not end it). A key that
// the text repeats names its field a second time, which the JSON value can no longer show.
Result<WindowSettings> parse_window_settings(std::string_view text);

}  // namespace velmora::config
