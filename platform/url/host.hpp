// The host parser and serialiser.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::url::detail {

// Parses `input` (well-formed UTF-8, not empty unless opaque) and returns the host in its
// serialised form: a domain, dotted IPv4, "[IPv6]", or an opaque host.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace velmora::url::detail
