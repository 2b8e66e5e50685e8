/*
 * Header lookup by name, ignoring ASCII letter case.
 */
#include "platform/http/headers.hpp"

#include "base/ascii.hpp"

namespace velmora::http {

bool header_name_equals(std::string_view a, std::string_view b) noexcept { return ascii::equal_ignoring_case(a, b); }

// A linear scan in list order, so a later duplicate is never returned.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) noexcept {
    for (const auto& [key, value] : headers) {
        if (header_name_equals(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace velmora::http
