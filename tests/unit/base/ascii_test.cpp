// Letters, letter case and hex digits by ASCII alone: the bytes next to each range and every byte
// outside ASCII stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/ascii.hpp"

namespace velmora {
namespace {

TEST(Ascii, LowerCaseTouchesOnlyTheCapitalLetters) {
    EXPECT_EQ(ascii::to_lower(std::string_view("AZaz@[`{09-")), "azaz@[`{09-");
    // Latin-1 capitals and the bytes of UTF-8 sequences are no ASCII letters.
    EXPECT_EQ(ascii::to_lower(std::string_view("\xC0\xDD\xC3\x89I")), "\xC0\xDD\xC3\x89i");
    static_assert(ascii::to_lower('Q') == 'q' && ascii::to_lower('\xD0') == '\xD0');
}

TEST(Ascii, LettersAreTheTwoAsciiRangesOnly) {
    for (int c = 0; c < 256; ++c) {
        const bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(ascii::is_letter(static_cast<char>(c)), expected) << c;
    }
}

TEST(Ascii, EqualIgnoringCase) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"Content-Type", "content-type", true},
        {"NUL", "nul", true},
        {"", "", true},
        {"abc", "ab", false},
        {"[", "{", false},          // 0x5B and 0x7B differ by the case bit, yet are no letters
        {"@", "`", false},
        {"\xC0", "\xE0", false},    // À and à in Latin-1
        {"\xC3\x89", "\xC3\xA9", false},  // É and é in UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(ascii::equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Ascii, HexValueOfEachDigitAndOfNothingElse) {
    for (int c = -1; c < 0x100; ++c) {
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(ascii::hex_value(c), expected) << c;
    }
    EXPECT_EQ(ascii::hex_value('\xE6'), -1) << "a negative char";  // 'f' | 0x80
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(ascii::hex_value(ascii::upper_hex_digits[v]), v);
        EXPECT_EQ(ascii::hex_value(ascii::lower_hex_digits[v]), v);
    }
    EXPECT_EQ(ascii::upper_hex_digits, "0123456789ABCDEF");
    EXPECT_EQ(ascii::lower_hex_digits, "0123456789abcdef");
}

}  // namespace
}  // namespace velmora
