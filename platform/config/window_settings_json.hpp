// The window-shell platform's JSON reader of a window's settings, for page commands that
// create windows and web views.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "platform/config/window_settings.hpp"

namespace velmora::config {

// JSON text, read to its full length (a NUL byte does not end it): an object whose every key
// is one of the accepted forms and names its field at most once, the key's forms and a key
// repeated alike; fields whose key is absent keep their defaults. Members are read in the
// order of the text, and the first fault met is the one reported, in nested records too.
Result<WindowSettings> parse_window_settings(std::string_view text);

// The same from a parsed value, which holds one member per key in the order of its keys: a
// key that the text repeated, and the text's order, are no longer there to see.
Result<WindowSettings> read_window_settings(const nlohmann::json& value);

}  // namespace velmora::config
