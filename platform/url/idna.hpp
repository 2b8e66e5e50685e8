// Domain to ASCII: an ASCII domain is lowercased; any other goes through UTS 46 processing,
// non-transitional, without the strict checks.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::url::detail {

// `domain` is well-formed UTF-8. The result is lower-case ASCII; an empty result or one
// holding a forbidden domain code point is left for the caller to reject.
Result<std::string> domain_to_ascii(std::string_view domain);

inline constexpr std::string_view idna_error = "invalid URL: invalid international domain name";

// The UTS 46 part, for a domain that is not plain ASCII: ICU on
// Debian (idna_icu.cpp), the system's IdnToAscii on Windows (idna_win32.cpp).
Result<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace velmora::url::detail
