// RFC 3339 date-times as the release manifest's "pub_date" carries them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

// A calendar date-time with the offset it was written with. A leap second (:60) is held
// as second 59 with 999,999,999 nanoseconds.
struct OffsetDateTime {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
    std::int32_t offsetSeconds = 0;

    friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// On failure the error text describes the fault ("input is out of range", ...).
Result<OffsetDateTime> parse_rfc3339(std::string_view text);

std::string to_rfc3339(const OffsetDateTime& value);

}  // namespace velmora::update
