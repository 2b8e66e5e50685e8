// HTTP status codes and their standard reason phrases (the IANA registry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::http {

// "Not Found" for 404; none for a code without a registered phrase.
std::optional<std::string_view> reason_phrase(std::uint16_t code) noexcept;

// The code, one space, and its reason phrase or "<unknown status code>": "404 Not Found".
std::string status_text(std::uint16_t code);

constexpr bool is_success(std::uint16_t code) noexcept { return code >= 200 && code <= 299; }

}  // namespace velmora::http
