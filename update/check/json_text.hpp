// JSON text from outside read by its whole length into a JSON value, as RFC 8259 and
// nlohmann's reader have it: a byte-order mark first is skipped, a repeated key keeps its
// last value, and numbers get nlohmann's types (unsigned, signed, float). A NUL byte is no
// end of the text, and nesting is limited (json_nesting_limit).
//
// Our own reader rather than nlohmann's: that one holds each token twice while it reads it
// (its raw text and its value) and copies the value once more into the result, so that one
// long string peaked at three times its size. Here a string is decoded once, into a text
// reserved at its final size, and nothing else grows with the input.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmora::update {

// The most arrays and objects open at once. A manifest is three deep (the platform map's
// members hold objects); 32 leaves room for whatever a server adds beside its keys, while
// a text of nothing but brackets costs a few hundred bytes of values before it is refused,
// not dozens of times its own size.
inline constexpr std::size_t json_nesting_limit = 32;

// The error's text names the fault and its byte offset.
Result<nlohmann::json> read_json_text(std::string_view text);

}  // namespace velmora::update
