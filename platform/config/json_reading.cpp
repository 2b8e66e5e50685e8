#include "platform/config/json_reading.hpp"

#include <cstdint>
#include <cstdio>

namespace velmora::config {

namespace {

using nlohmann::json;

std::string float_text(double value) {
    std::string text = json(value).dump();
    if (text.find_first_of(".eE") == std::string::npos && text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

// What a value is, in the words of a type error.
std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        case json::value_t::discarded: break;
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

std::unexpected<Error> json_type_error(const json& value, std::string_view expected) {
    return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::unexpected<Error> json_value_error(const json& value, std::string_view expected) {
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

Result<std::string> read_json_string(const json& value) {
    if (!value.is_string()) return json_type_error(value, "a string");
    return value.get_ref<const json::string_t&>();
}

Result<bool> read_json_bool(const json& value) {
    if (!value.is_boolean()) return json_type_error(value, "a boolean");
    return value.get<bool>();
}

Result<url::Url> read_json_url(const json& value) {
    if (!value.is_string()) return json_type_error(value, "a string representing an URL");
    const auto& text = value.get_ref<const std::string&>();
    auto parsed = url::parse_url(text);
    if (!parsed) return fail(parsed.error().text() + ": " + debug_quoted(text), parsed.error().debug());
    return std::move(*parsed);
}

}  // namespace velmora::config
