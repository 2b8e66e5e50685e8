/*
 * Builds the error wording the settings readers share and the basic readers for strings, booleans
 * and URLs, for both nlohmann::json and the order-keeping DocumentJson. describe renders the
 * offending value, debug_quoted escapes its text, and each error function wraps the finished
 * sentence in fail. The templates are defined here, not in the header, and explicitly instantiated
 * at the end for the two JSON kinds, so readers in other files link against those instances.
 */
#include "platform/config/json_reading.hpp"

#include <cstdint>
#include <cstdio>

namespace velmora::config {

namespace {

using value_t = nlohmann::json::value_t;

// A whole-valued double whose dump is only digits and a minus, such as "3", gains ".0" to read
// floating point `3.0`; text with a dot, an exponent or any other character is kept as dumped.
std::string float_text(double value) {
    std::string text = nlohmann::json(value).dump();
    if (text.find_first_of(".eE") == std::string::npos && text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

// What a value is, in the words of a type error.
template <JsonValue Json>
std::string describe(const Json& value) {
    // Signed and unsigned numbers are both called integer; a string is shown escaped, e.g. a"b
    // becomes string "a\"b".
    switch (value.type()) {
        case value_t::null: return "null";
        case value_t::boolean: return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
        case value_t::number_unsigned: return "integer `" + std::to_string(value.template get<std::uint64_t>()) + "`";
        case value_t::number_integer: return "integer `" + std::to_string(value.template get<std::int64_t>()) + "`";
        case value_t::number_float: return "floating point `" + float_text(value.template get<double>()) + "`";
        case value_t::string: return "string " + debug_quoted(value.template get_ref<const std::string&>());
        case value_t::array: return "sequence";
        case value_t::object: return "map";
        case value_t::binary: return "byte array";
        // discarded, and any type the switch does not return for, fall back to the word "value".
        case value_t::discarded: break;
    }
    return "value";
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

template <JsonValue Json>
std::unexpected<Error> json_type_error(const Json& value, std::string_view expected) {
    return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

template <JsonValue Json>
std::unexpected<Error> json_value_error(const Json& value, std::string_view expected) {
    return fail("invalid value: " + describe(value) + ", expected " + std::string(expected));
}

std::unexpected<Error> json_length_error(std::size_t length, std::string_view expected) {
    return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::unexpected<Error> duplicate_field(std::string_view key) {
    return fail("duplicate field `" + std::string(key) + "`");
}

std::unexpected<Error> missing_field(std::string_view key) {
    return fail("missing field `" + std::string(key) + "`");
}

std::string backtick_list(std::span<const std::string_view> texts) {
    std::string out;
    for (std::string_view text : texts) {
        // The separator goes before every text but the first; an empty span gives an empty string.
        if (!out.empty()) out += ", ";
        out += '`';
        out += text;
        out += '`';
    }
    return out;
}

std::unexpected<Error> unknown_variant(std::string_view text, std::span<const std::string_view> variants) {
    return fail("unknown variant `" + std::string(text) + "`, expected one of " + backtick_list(variants));
}

template <JsonValue Json>
Result<std::string> read_json_string(const Json& value) {
    if (!value.is_string()) return json_type_error(value, "a string");
    return value.template get_ref<const std::string&>();
}

template <JsonValue Json>
Result<bool> read_json_bool(const Json& value) {
    if (!value.is_boolean()) return json_type_error(value, "a boolean");
    return value.template get<bool>();
}

template <JsonValue Json>
Result<url::Url> read_json_url(const Json& value) {
    if (!value.is_string()) return json_type_error(value, "a string representing an URL");
    const auto& text = value.template get_ref<const std::string&>();
    auto parsed = url::parse_url(text);
    // The message is the URL parser's own text followed by the input quoted; the parser's debug
    // detail is passed on unchanged.
    if (!parsed) return fail(parsed.error().text() + ": " + debug_quoted(text), parsed.error().debug());
    return std::move(*parsed);
}

// Instances for both JSON kinds; a kind added to the JsonValue concept needs its own lines here
// too, or its callers fail to link.
template std::unexpected<Error> json_type_error(const nlohmann::json&, std::string_view);
template std::unexpected<Error> json_value_error(const nlohmann::json&, std::string_view);
template Result<std::string> read_json_string(const nlohmann::json&);
template Result<bool> read_json_bool(const nlohmann::json&);
template Result<url::Url> read_json_url(const nlohmann::json&);
template std::unexpected<Error> json_type_error(const DocumentJson&, std::string_view);
template std::unexpected<Error> json_value_error(const DocumentJson&, std::string_view);
template Result<std::string> read_json_string(const DocumentJson&);
template Result<bool> read_json_bool(const DocumentJson&);
template Result<url::Url> read_json_url(const DocumentJson&);

}  // namespace velmora::config
