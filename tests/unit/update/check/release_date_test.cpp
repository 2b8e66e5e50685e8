/*
 * Tests the RFC 3339 reader and writer used for release dates. parse_rfc3339 yields an
 * OffsetDateTime of calendar fields, nanoseconds and an offset in seconds east of UTC, or an error
 * whose text names the class of fault. to_rfc3339 writes a value back, and the last test checks
 * that writing then reading returns the same value.
 */
#include "update/check/release_date.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

// Builds an expected value. The narrowing casts only let the braced initializer compile. The
// offset is in seconds, so +02:00 is 7200 and -05:30 is -19800.
OffsetDateTime at(int y, int mo, int d, int h, int mi, int s, std::uint32_t ns, std::int32_t offset) {
    return {y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s), ns, offset};
}

// The date-time separator may be T, t, a space or any single character, even a three-byte UTF-8
// one. Z may be lowercase, and -00:00 reads as offset 0. Fractions past nine digits are cut, so
// .123456789123 keeps 123456789 ns. The largest offset, +23:59, is 23*3600 + 59*60 = 86340
// seconds.
TEST(ParseRfc3339, AcceptsEveryWrittenForm) {
    struct Case {
        const char* text;
        OffsetDateTime expected;
    };
    // A leap second is stored as 59 seconds and 999999999 ns, dropping any written fraction such
    // as .25. The offset is removed before the check, so 2000-03-01T01:59:60+02:00 is
    // 2000-02-29T23:59:60 UTC, allowed because 2000 is a leap year.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", at(2024, 5, 1, 10, 0, 0, 0, 0)},
        {"2024-05-01 10:00:00+02:00", at(2024, 5, 1, 10, 0, 0, 0, 7200)},
        {"2024-05-01x10:00:00.123456789123z", at(2024, 5, 1, 10, 0, 0, 123456789, 0)},
        {"2024-05-01t10:00:00.5-05:30", at(2024, 5, 1, 10, 0, 0, 500000000, -19800)},
        {"2024-05-01\xE2\x80\x83" "10:00:00Z", at(2024, 5, 1, 10, 0, 0, 0, 0)},  // one multi-byte character
        {"2024-05-01T10:00:00.000000001+23:59", at(2024, 5, 1, 10, 0, 0, 1, 86340)},
        {"2024-02-29T23:59:59-00:00", at(2024, 2, 29, 23, 59, 59, 0, 0)},
        {"0000-01-01T00:00:00Z", at(0, 1, 1, 0, 0, 0, 0, 0)},
        {"9999-12-31T23:59:59.999999999Z", at(9999, 12, 31, 23, 59, 59, 999999999, 0)},
        // Leap seconds: 23:59:59 UTC on the last day of any month, whatever the written offset.
        {"2016-12-31T23:59:60Z", at(2016, 12, 31, 23, 59, 59, 999999999, 0)},
        {"2015-06-30T23:59:60.25Z", at(2015, 6, 30, 23, 59, 59, 999999999, 0)},
        {"2024-02-29T23:59:60Z", at(2024, 2, 29, 23, 59, 59, 999999999, 0)},
        {"2017-01-01T00:59:60+01:00", at(2017, 1, 1, 0, 59, 59, 999999999, 3600)},
        {"2016-12-31T18:29:60-05:30", at(2016, 12, 31, 18, 29, 59, 999999999, -19800)},
        {"2000-03-01T01:59:60+02:00", at(2000, 3, 1, 1, 59, 59, 999999999, 7200)},
    };
    for (const auto& c : cases) {
        auto v = parse_rfc3339(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().text();
        EXPECT_EQ(*v, c.expected) << c.text;
    }
}

// Each error text says whether the input ended early, held an unexpected character, held a field
// out of range, or went on past the offset.
TEST(ParseRfc3339, DescribesTheFault) {
    struct Case {
        const char* text;
        const char* error;
    };
    // "10:00Z" gives invalid characters because Z stands where the seconds colon is expected,
    // while "10:00" just ends early. 1900-02-29 fails because 1900 is a century year not divisible
    // by 400. Second 61 is always refused. Leap-second failures are judged in UTC: 23:59:60+00:01
    // is 23:58:60 UTC, and 2024-02-28 is not February's last day in a leap year.
    const Case cases[] = {
        {"", "premature end of input"},
        {"2024-05-01T10:00Z", "input contains invalid characters"},
        {"2024-05-01T10:00", "premature end of input"},
        {"2024-05-01T10:00:00", "premature end of input"},
        {"2024-05-01T10:00:00.", "premature end of input"},
        {"2024-05-01T10:00:00.Z", "input contains invalid characters"},
        {"2024-05-01T10:00:00+02", "premature end of input"},
        {"2024-05-01T10:00:00+0200", "input contains invalid characters"},
        {"2024-05-01", "premature end of input"},
        {"24-05-01T10:00:00Z", "input contains invalid characters"},
        {"2024-5-01T10:00:00Z", "input contains invalid characters"},
        {"2024/05/01T10:00:00Z", "input contains invalid characters"},
        {"2024-05-01T10:00:00UTC", "input contains invalid characters"},
        {"2024-05-01TT10:00:00Z", "input contains invalid characters"},
        {"2024-05-01T10:00:00Zx", "trailing input"},
        {"2024-05-01T10:00:00Z ", "trailing input"},
        {"2024-05-01T10:00:00+02:00:00", "trailing input"},
        {"2024-02-30T10:00:00Z", "input is out of range"},
        {"2023-02-29T10:00:00Z", "input is out of range"},
        {"1900-02-29T10:00:00Z", "input is out of range"},
        {"2024-04-31T10:00:00Z", "input is out of range"},
        {"2024-00-01T10:00:00Z", "input is out of range"},
        {"2024-13-01T10:00:00Z", "input is out of range"},
        {"2024-05-00T10:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T10:60:00Z", "input is out of range"},
        {"2024-05-01T10:00:61Z", "input is out of range"},
        {"2024-05-01T10:00:00+24:00", "input is out of range"},
        {"2024-05-01T10:00:00+02:60", "input is out of range"},
        // Leap seconds anywhere but 23:59:59 UTC on a month's last day.
        {"2016-12-31T23:58:60Z", "input is out of range"},
        {"2016-12-30T23:59:60Z", "input is out of range"},
        {"2016-12-31T23:59:60+01:00", "input is out of range"},
        {"2017-01-01T00:59:60Z", "input is out of range"},
        {"2023-02-28T23:59:60+00:01", "input is out of range"},
        {"2024-02-28T23:59:60Z", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto v = parse_rfc3339(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.error) << c.text;
    }
}

// Offset 0 is written as Z, and the year is padded to four digits. A nonzero fraction uses the
// fewest of 3, 6 or 9 digits that keep every digit, so 500000000 ns gives .500 and 1 ns gives
// .000000001. Zero nanoseconds write no fraction.
TEST(ToRfc3339, WritesTextThatReadsBack) {
    struct Case {
        OffsetDateTime value;
        const char* text;
    };
    const Case cases[] = {
        {at(2024, 5, 1, 10, 0, 0, 0, 0), "2024-05-01T10:00:00Z"},
        {at(2024, 5, 1, 10, 0, 0, 0, 7200), "2024-05-01T10:00:00+02:00"},
        {at(2024, 5, 1, 10, 0, 0, 0, -19800), "2024-05-01T10:00:00-05:30"},
        {at(2024, 5, 1, 10, 0, 0, 500000000, 0), "2024-05-01T10:00:00.500Z"},
        {at(2024, 5, 1, 10, 0, 0, 123456000, 0), "2024-05-01T10:00:00.123456Z"},
        {at(2016, 12, 31, 23, 59, 59, 999999999, 0), "2016-12-31T23:59:59.999999999Z"},
        {at(7, 1, 2, 3, 4, 5, 1, 0), "0007-01-02T03:04:05.000000001Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_rfc3339(c.value), c.text);
        // Reading each written text back must give the same value, so the writer never produces a
        // form the reader refuses or reads differently.
        auto back = parse_rfc3339(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(*back, c.value) << c.text;
    }
}

}  // namespace
}  // namespace velmora::update
