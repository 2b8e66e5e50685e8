// JSON text from outside read by its whole length into a JSON value, as RFC 8259 and
// nlohmann's reader have it: a byte-order mark first is skipped, a repeated key keeps its
// last value, numbers get nlohmann's types (unsigned, signed, float), and nesting has no
// limit. A NUL byte is no end of the text.
//
// Our own reader rather than nlohmann's: that one holds each token twice while it reads it
// (its raw text and its value) and copies the value once more into the result, so that one
// long string peaked at three times its size. Here a string is decoded once, into a text
// reserved at its final size, and nothing else grows with the input.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmora::update {

// Told now and then how far the reader has got: it reads nothing before that offset again.
using JsonTextPassed = std::function<void(std::size_t offset)>;

// The error's text names the fault and its byte offset.
Result<nlohmann::json> read_json_text(std::string_view text, const JsonTextPassed& passed = {});

}  // namespace velmora::update
