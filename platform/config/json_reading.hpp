// The wording and the record walk that the settings' JSON readers share.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/url/url.hpp"

namespace velmora::config {

// `text` in double quotes, with quotes, backslashes and control characters escaped
// (\n, \r, \t, otherwise \u{hex}).
std::string debug_quoted(std::string_view text);

// "invalid type: <what `value` is>, expected <expected>".
std::unexpected<Error> json_type_error(const nlohmann::json& value, std::string_view expected);

// "invalid value: <what `value` is>, expected <expected>": the right type, out of range.
std::unexpected<Error> json_value_error(const nlohmann::json& value, std::string_view expected);

// "invalid length <length>, expected <expected>".
std::unexpected<Error> json_length_error(std::size_t length, std::string_view expected);

std::unexpected<Error> duplicate_field(std::string_view key);
std::unexpected<Error> missing_field(std::string_view key);

// "unknown variant `<text>`, expected one of `a`, `b`, ...".
std::unexpected<Error> unknown_variant(std::string_view text, std::span<const std::string_view> variants);

// "`a`, `b`, ...": each text in backticks, separated by ", ".
std::string backtick_list(std::span<const std::string_view> texts);

// A string, or the type error that expects "a string".
Result<std::string> read_json_string(const nlohmann::json& value);

Result<bool> read_json_bool(const nlohmann::json& value);

// A string that parses as an absolute URL.
Result<url::Url> read_json_url(const nlohmann::json& value);

// A string that is exactly one of `variants`; the variant's index is its enumerator's value.
template <class E, std::size_t N>
Result<E> read_json_variant(const nlohmann::json& value, const std::array<std::string_view, N>& variants) {
    const std::string text = TRY(read_json_string(value));
    for (std::size_t i = 0; i < N; ++i)
        if (text == variants[i]) return static_cast<E>(i);
    return unknown_variant(text, variants);
}

// A field of a record and the other key forms that name it; errors use `name` (camel case).
struct JsonField {
    std::string_view name;
    std::string_view alias{};
    std::string_view alias2{};

    bool named_by(std::string_view key) const {
        return key == name || (!alias.empty() && key == alias) || (!alias2.empty() && key == alias2);
    }
};

// Reads a record the way the settings readers do: an object member by member in key order
// (nlohmann keeps members sorted; unknown keys are skipped), or an array of the fields in
// declaration order. `required` is the last field an array must reach. Returns which fields
// were present; the caller reports the missing ones.
template <class T, std::size_t N, class ReadField>
Result<std::array<bool, N>> read_json_record(const nlohmann::json& value, const std::array<JsonField, N>& fields,
                                             std::string_view record, std::optional<std::size_t> required,
                                             T& out, ReadField read_field) {
    std::array<bool, N> seen{};
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            std::size_t index = 0;
            while (index < N && !fields[index].named_by(key)) ++index;
            if (index == N) continue;
            if (seen[index]) return duplicate_field(fields[index].name);
            seen[index] = true;
            TRY(read_field(index, member, out));
        }
        return seen;
    }
    if (value.is_array()) {
        if (value.size() > N) return json_length_error(value.size(), "fewer elements in array");
        for (std::size_t i = 0; i < value.size(); ++i) {
            seen[i] = true;
            TRY(read_field(i, value[i], out));
        }
        if (required && *required >= value.size())
            return json_length_error(value.size(),
                                     "struct " + std::string(record) + " with " + std::to_string(N) + " elements");
        return seen;
    }
    return json_type_error(value, "struct " + std::string(record));
}

}  // namespace velmora::config
