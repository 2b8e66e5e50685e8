// The reader of outside JSON text against nlohmann's own reader: the same values, with the
// same number types, for what both accept within the nesting limit; refused what nlohmann
// refuses, and a NUL byte, which nlohmann takes as the end of the text, refused wherever it
// stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/check/json_text.hpp"

namespace velmora::update {
namespace {

using namespace std::string_literals;
using nlohmann::json;

// The value with every number's type spelled out, so that 1, 1u and 1.0 differ.
std::string typed(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        std::string out = "{";
        for (const auto& [key, member] : value.items()) out += json(key).dump() + ":" + typed(member) + ",";
        return out + "}";
    }
    case json::value_t::array: {
        std::string out = "[";
        for (const auto& element : value) out += typed(element) + ",";
        return out + "]";
    }
    case json::value_t::number_integer: return "i" + value.dump();
    case json::value_t::number_unsigned: return "u" + value.dump();
    case json::value_t::number_float: return "f" + value.dump();
    default: return value.dump();
    }
}

TEST(ReadJsonText, ReadsWhatNlohmannReadsToTheSameValue) {
    const std::vector<std::string> texts{
        "null", " true ", "false", "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1.5", "-0.0", "1e3", "1E+3", "2.5e-3", "1e-400", "-1e-400",
        "1.7976931348623157e308", "4e-324", "123456789012345678901234567890",
        R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u4e2d\ud83d\ude00")", R"("\u0000")",
        "\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"",
        "[]", "[ ]", "{}", "{ }", R"([1, [2, [3, []]], {"a": {}}])",
        R"({"b": 1, "a": [true, null], "c": {"d": "e"}})",
        R"({"version": "9.9.9", "version": "1.2.3"})",  // the last value counts
        R"({"a": {"x": 1}, "a": [2]})",
        "\xEF\xBB\xBF{\"bom\": 1}",
        " \t\r\n{ \"a\" : [ 1 , 2 ] }\n",
        std::string(json_nesting_limit, '[') + std::string(json_nesting_limit, ']'),
    };
    for (const auto& text : texts) {
        const auto ours = read_json_text(text);
        ASSERT_TRUE(ours) << text << ": " << ours.error().text();
        EXPECT_EQ(typed(*ours), typed(json::parse(text))) << text;
    }
}

TEST(ReadJsonText, NestingPastTheLimitIsRefusedWhereItBegins) {
    const std::string limit = "nested deeper than " + std::to_string(json_nesting_limit) + " levels";
    std::string objects;
    for (std::size_t i = 0; i < json_nesting_limit; ++i) objects += "{\"a\":";
    objects += "1" + std::string(json_nesting_limit, '}');
    ASSERT_TRUE(read_json_text(objects));
    const struct {
        std::string text;
        std::size_t offset;
    } deep[] = {
        {std::string(json_nesting_limit + 1, '[') + std::string(json_nesting_limit + 1, ']'), json_nesting_limit},
        {"{\"a\":" + objects + "}", 5 + objects.rfind('{')},
        // Four million bytes of brackets: refused at once, not read into two million arrays.
        {std::string(2'000'000, '[') + std::string(2'000'000, ']'), json_nesting_limit},
    };
    for (const auto& c : deep) {
        const auto value = read_json_text(c.text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().text(), "syntax error at offset " + std::to_string(c.offset) + ": " + limit);
    }
}

TEST(ReadJsonText, RefusesWhatNlohmannRefusesAndEveryNul) {
    const std::vector<std::string> refused{
        "", " ", "nul", "True", "01", "1.", ".5", "+1", "-", "1e", "1e+", "0x10", "1e999", "-1e999", "[1,]", "[1 2]",
        "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{'a':1}", "[", "{", "\"open", "\"tab\there\"", "\"\\x\"",
        "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"", "\"\xFF\"", "\"\xC0\xAF\"",
        "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC3\"", "\xEF\xBB", "{} {}", "[] x",
        "<html>not found</html>", "/* comment */ 1",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(json::accept(text)) << "the reference reads " << text;
        EXPECT_FALSE(read_json_text(text)) << text;
    }
    // nlohmann ends its text at a NUL where a token may begin; by the whole length each is refused.
    const std::vector<std::string> nul{"{}\0"s, "{\"version\": \"1.0.0\"}\0 not JSON {{{"s, "[1,\0 2]"s,
                                       "{\"version\":\0\"1.0.0\"}"s, "\"a\0b\""s, "\0"s};
    for (const auto& text : nul) {
        const auto value = read_json_text(text);
        ASSERT_FALSE(value) << typed(json::parse(text, nullptr, false));
        EXPECT_NE(value.error().text().find("NUL"), std::string::npos) << value.error().text();
    }
    EXPECT_EQ(read_json_text("{}  \0x"s).error().text(), "NUL byte at offset 4, after the JSON value");
    EXPECT_EQ(read_json_text("[1, x]").error().text(), "syntax error at offset 4: expected a value");
}

}  // namespace
}  // namespace velmora::update
