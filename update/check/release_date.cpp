/*
 * Parses and formats RFC 3339 timestamps with a numeric offset. DateReader reads the fixed-width
 * fields in order, checking syntax first and ranges only after the whole text is consumed. It
 * accepts a leap second only at the end of a UTC month, storing it as 59 seconds and 999999999
 * nanoseconds. The civil-date conversions serve that leap-second test. to_rfc3339 writes a value
 * back with the shortest exact fraction, and with Z for a zero offset.
 */
#include "update/check/release_date.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace velmora::update {
namespace {

// These texts are the whole error message, so callers learn the kind of fault but not its
// position.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes the table directly.
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last, so each 400-year era has 146097
    // days. The Unix epoch gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

// Inverse of days_from_civil, so civil_from_days(days_from_civil(y, m, d)) gives back y, m and d.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {era * 400 + yoe + (m <= 2), m, d};
}

class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    Result<OffsetDateTime> read() {
        OffsetDateTime v;
        // Exactly four digits, so the year is 0 to 9999.
        v.year = static_cast<std::int32_t>(TRY(digits(4)));
        TRY(literal('-'));
        const auto month = TRY(digits(2));
        TRY(literal('-'));
        const auto day = TRY(digits(2));
        TRY(separator());
        const auto hour = TRY(digits(2));
        TRY(literal(':'));
        const auto minute = TRY(digits(2));
        TRY(literal(':'));
        const auto second = TRY(digits(2));
        std::uint32_t nanosecond = 0;
        if (peek() == '.') {
            ++pos_;
            nanosecond = TRY(fraction());
        }
        const std::int32_t offset = TRY(zone());
        if (pos_ < text_.size()) return fail(kTrailing);

        // Ranges are checked only after the whole text has parsed, so a syntax error anywhere is
        // reported first. month is tested before days_in_month, which indexes its table by it.
        // Seconds up to 60 pass here because of the leap second.
        if (month < 1 || month > 12 || day < 1 || day > days_in_month(v.year, month) || hour > 23 ||
            minute > 59 || second > 60)
            return fail(kOutOfRange);
        v.month = static_cast<std::uint8_t>(month);
        v.day = static_cast<std::uint8_t>(day);
        v.hour = static_cast<std::uint8_t>(hour);
        v.minute = static_cast<std::uint8_t>(minute);
        v.second = static_cast<std::uint8_t>(second);
        v.nanosecond = nanosecond;
        v.offsetSeconds = offset;
        // A leap second is kept as the last nanosecond of second 59, which drops any fraction it
        // had. It passes only if that instant is 23:59:59 UTC on a month's last day. So
        // 00:59:60+01:00 on the first of a month passes, while 23:59:60Z on that day fails.
        if (second == 60) {
            v.second = 59;
            v.nanosecond = 999'999'999;
            if (!is_leap_second_instant(v)) return fail(kOutOfRange);
        }
        return v;
    }

private:
    // Returns -1 at the end of the text, so peek never matches a character there.
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

    Result<int> digits(std::size_t count) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i, ++pos_) {
            if (pos_ >= text_.size()) return fail(kTooShort);
            const char c = text_[pos_];
            if (c < '0' || c > '9') return fail(kInvalid);
            value = value * 10 + (c - '0');
        }
        return value;
    }

    Result<void> literal(char expected) {
        if (pos_ >= text_.size()) return fail(kTooShort);
        if (text_[pos_] != expected) return fail(kInvalid);
        ++pos_;
        return {};
    }

    // Any single character separates date and time; a well-formed UTF-8 sequence counts as one.
    Result<void> separator() {
        if (pos_ >= text_.size()) return fail(kTooShort);
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        // The lead byte decides the length: 0xC3 means two bytes and 0xE2 means three. A truncated
        // or broken sequence counts as its single lead byte.
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        if (pos_ + length > text_.size()) length = 1;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text_[pos_ + i]) & 0xC0) != 0x80) length = 1;
        pos_ += length;
        return {};
    }

    // Only the first nine digits count; the rest must still be digits.
    Result<std::uint32_t> fraction() {
        if (pos_ >= text_.size()) return fail(kTooShort);
        std::uint32_t value = 0;
        std::size_t count = 0;
        // Digits past the ninth are read and dropped, so ".1234567891" gives 123456789
        // nanoseconds.
        for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_, ++count)
            if (count < 9) value = value * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
        if (count == 0) return fail(kInvalid);
        // Fewer digits are scaled up, so ".5" gives 500000000.
        for (; count < 9; ++count) value *= 10;
        return value;
    }

    Result<std::int32_t> zone() {
        if (pos_ >= text_.size()) return fail(kTooShort);
        const char c = text_[pos_];
        if (c == 'Z' || c == 'z') {
            ++pos_;
            return 0;
        }
        if (c != '+' && c != '-') return fail(kInvalid);
        ++pos_;
        const auto hours = TRY(digits(2));
        TRY(literal(':'));
        const auto minutes = TRY(digits(2));
        if (hours > 23 || minutes > 59) return fail(kOutOfRange);
        const std::int32_t offset = hours * 3600 + minutes * 60;
        return c == '-' ? -offset : offset;
    }

    // The leap second must fall at 23:59:59 UTC on the last day of a month.
    static bool is_leap_second_instant(const OffsetDateTime& v) {
        const std::int64_t local = days_from_civil(v.year, v.month, v.day) * 86400 + v.hour * 3600 + v.minute * 60 + v.second;
        const std::int64_t utc = local - v.offsetSeconds;
        // Floor division, so an instant before the epoch still lands on the start of its own day.
        // A remainder of 86399 is that day's last second.
        const std::int64_t days = (utc >= 0 ? utc : utc - 86399) / 86400;
        if (utc - days * 86400 != 86399) return false;
        const Civil date = civil_from_days(days);
        return date.day == days_in_month(date.year, date.month);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view text) { return DateReader(text).read(); }

std::string to_rfc3339(const OffsetDateTime& value) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(value.year),
                          unsigned{value.month}, unsigned{value.day}, unsigned{value.hour}, unsigned{value.minute},
                          unsigned{value.second});
    std::string s(buf, static_cast<std::size_t>(n));
    if (value.nanosecond != 0) {
        // Milli-, micro- or nanoseconds, whichever is shortest without losing digits.
        std::uint32_t ns = value.nanosecond % 1'000'000'000;
        // For example 500000000 prints ".500", 123456000 prints ".123456" and 5 prints
        // ".000000005".
        if (ns % 1'000'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%03u", ns / 1'000'000);
        else if (ns % 1'000 == 0)
            n = std::snprintf(buf, sizeof buf, ".%06u", ns / 1'000);
        else
            n = std::snprintf(buf, sizeof buf, ".%09u", ns);
        s.append(buf, static_cast<std::size_t>(n));
    }
    // A zero offset always prints as Z, so a value read with +00:00 comes back out as Z.
    if (value.offsetSeconds == 0) {
        s += 'Z';
    } else {
        // An offset of -19800 seconds gives 330 minutes and prints "-05:30". Any leftover seconds
        // of the offset are dropped.
        const std::int64_t minutes = std::llabs(value.offsetSeconds) / 60;
        n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", value.offsetSeconds < 0 ? '-' : '+',
                          static_cast<int>(minutes / 60 % 100), static_cast<int>(minutes % 60));
        s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
}

}  // namespace velmora::update
