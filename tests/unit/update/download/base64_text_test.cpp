/*
 * Tests the base64 decoding used for signature text. decode_base64_text accepts only canonical
 * standard-alphabet base64 whose decoded bytes are valid UTF-8. base64_decode returns the raw
 * bytes. test::base64_encode from the fixture encodes the test data.
 */
#include <gtest/gtest.h>

#include <random>

#include "minisign_fixture.hpp"
#include "base/utf8.hpp"
#include "update/download/base64_text.hpp"

namespace velmora::update {
namespace {

using test::base64_encode;

// Each padding length is covered: "QQ==", "QUI=" and "QUJD" give one, two and three bytes, and
// empty text decodes to empty text.
TEST(Base64Text, DecodesCanonicalText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"dmVsbW9yYQ==", "velmora"},
        {"57u06I6r5ouJ", "维莫拉"},
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        const auto result = decode_base64_text(text);
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_EQ(*result, decoded);
    }
}

TEST(Base64Text, RefusesAnythingButCanonicalBase64) {
    // Errors give the offending byte's decimal value and its offset, so a line feed at offset 4
    // reads "Invalid symbol 10, offset 4.". In "QR==" the symbol R is 17, whose low four bits
    // would be dropped but are not zero, so that spelling is not canonical. Q, at 16, would be.
    const std::pair<std::string, std::string> cases[] = {
        {"QUJD\nRA==", "Invalid symbol 10, offset 4."},
        {"QUJDRA==\n", "Invalid symbol 10, offset 8."},
        {"QUJD\r\nRA==", "Invalid symbol 13, offset 4."},
        {" QQ==", "Invalid symbol 32, offset 0."},
        {"QUI-", "Invalid symbol 45, offset 3."},  // the URL-safe alphabet is not ours
        {"QUI_", "Invalid symbol 95, offset 3."},
        {"QQ==QQ==", "Invalid symbol 81, offset 4."},
        {"QUJDRA=", "Invalid padding."},
        {"QUJDRA", "Invalid padding."},
        {"QUJDRA===", "Invalid padding."},
        {"QUJD=", "Invalid padding."},
        {"====", "Invalid padding."},
        {"QUJDR", "Invalid input length."},
        {"QUJDR===", "Invalid input length."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUJ=", "Invalid last symbol 74, offset 2."},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        const auto result = decode_base64_text(text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), error);
    }
}

// Any one-character change of a valid text either fails or is itself the canonical
// encoding of what it decodes to: no second spelling of the same bytes gets through.
TEST(Base64Text, AcceptsOnlyTheCanonicalSpelling) {
    // A fixed seed gives the same bytes on every run. Every length from 0 to 70 must round-trip.
    // Only lengths up to 7 get the full search, which is at most 13 positions times 256 values.
    std::mt19937 random(11);
    for (std::size_t length = 0; length <= 70; ++length) {
        std::string bytes(length, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        const std::string text = base64_encode(bytes);
        const auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
        if (length > 7) continue;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            for (int c = 0; c < 256; ++c) {
                std::string changed = text;
                // Position text.size() appends a byte instead of replacing one.
                if (i < text.size()) changed[i] = static_cast<char>(c); else changed.push_back(static_cast<char>(c));
                const auto result = base64_decode(changed);
                // A changed text may still decode. It passes only if re-encoding the decoded bytes
                // gives back exactly the changed text.
                if (result) {
                    EXPECT_EQ(base64_encode(std::string(result->begin(), result->end())), changed);
                }
            }
        }
    }
}

// The same bytes go to utf8::is_valid and, once encoded, to decode_base64_text, so the decoder's
// UTF-8 rule must agree with that function on every case.
TEST(Base64Text, DecodedBytesMustBeUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {"plain ascii\n", true},
        {"维莫拉 · 全网影视", true},
        {"\xF0\x9F\x8E\xAC", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\x80", false},
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},          // cut short
        {"\xC3\x28", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(base64_encode(text));
        EXPECT_EQ(utf8::is_valid(text), valid);
        EXPECT_EQ(decode_base64_text(base64_encode(text)).has_value(), valid);
    }
}

// The input is valid base64, but its decoded bytes are not UTF-8. The error quotes the base64 text
// as given.
TEST(Base64Text, NonUtf8TextQuotesTheInput) {
    const auto result = decode_base64_text("dW50cnVzdGVk/w==");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "The signature dW50cnVzdGVk/w== could not be decoded, please check if it is a valid base64 string. "
              "The signature should be the contents of the signature file made by the packaging tool, as a string.");
}

}  // namespace
}  // namespace velmora::update
