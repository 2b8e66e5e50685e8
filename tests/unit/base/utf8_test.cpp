// The sequence split that both the validity check and U+FFFD replacement rest on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace velmora {
namespace {

TEST(Utf8Sequence, ValidLengthOrMaximalIllFormedSubpart) {
    // length is how many bytes next_sequence takes from the front: a whole valid sequence, or the
    // longest prefix that could still start one, never the byte after it.
    const struct {
        std::string_view text;
        std::size_t length;
        bool valid;
    } cases[] = {
        {"a\xC3", 1, true},
        {"\xC3\xA9", 2, true},
        {"\xE2\x82\xAC", 3, true},
        {"\xF4\x8F\xBF\xBF", 4, true},   // U+10FFFF
        {"\xFF\x80", 1, false},          // no lead byte
        {"\xC0\xAF", 1, false},          // overlong lead
        {"\xE0\x80\xAF", 1, false},      // overlong second byte
        {"\xED\xA0\x80", 1, false},      // surrogate
        {"\xF4\x90\x80\x80", 1, false},  // past U+10FFFF
        {"\xE2\x82", 2, false},          // cut short
        {"\xE2\x82(", 2, false},
        {"\xF1\x80\x80\x41", 3, false},
    };
    // Only the first sequence is read, so "a" followed by a stray lead byte is valid with length
    // 1.
    for (const auto& c : cases) {
        const auto sequence = utf8::next_sequence(c.text);
        EXPECT_EQ(sequence.length, c.length) << testing::PrintToString(c.text);
        EXPECT_EQ(sequence.valid, c.valid) << testing::PrintToString(c.text);
    }
    // is_valid works in a constant expression; a string ending in a cut-short sequence is invalid.
    static_assert(utf8::is_valid("\xE7\xBB\xB4 ok") && !utf8::is_valid("ok \xE2\x82"));
}

TEST(Utf8Append, EachLengthAtItsBounds) {
    const struct {
        char32_t code;
        std::string_view bytes;
    } cases[] = {
        {0x00, std::string_view("\0", 1)},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // The leading "x" checks that append adds after existing bytes without changing them.
        std::string out = "x";
        utf8::append(out, c.code);
        EXPECT_EQ(out.substr(1), c.bytes) << std::hex << std::uint32_t(c.code);
        // Each boundary value from one to four bytes must also pass the validity check.
        EXPECT_TRUE(utf8::is_valid(out));
    }
}

}  // namespace
}  // namespace velmora
