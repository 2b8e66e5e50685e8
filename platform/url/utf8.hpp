// UTF-8 input made well-formed the way a browser decodes bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::url::detail {

// Returns nothing when `in` is already well-formed UTF-8; otherwise a copy in which each
// maximal ill-formed subsequence is replaced by U+FFFD.
std::optional<std::string> utf8_repair(std::string_view in);

}  // namespace velmora::url::detail
