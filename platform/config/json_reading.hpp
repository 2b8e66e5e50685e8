// The wording and the record walk that the settings' JSON readers share.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/url/url.hpp"

namespace velmora::config {

// A JSON value whose objects keep every member in the order of the text, a key met twice
// included (nlohmann's own object keeps one value per key, ordered by key). The parser
// stores each member through operator[], which here always adds one.
template <class Key, class T, class IgnoredLess, class Allocator>
struct DocumentMembers : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>::ordered_map;
    T& operator[](const Key& key) { return this->emplace_back(key, T{}).second; }
};
using DocumentJson = nlohmann::basic_json<DocumentMembers>;

// The readers below take either kind of value; they are built for these two.
template <class Json>
concept JsonValue = std::same_as<Json, nlohmann::json> || std::same_as<Json, DocumentJson>;

// `text` in double quotes, with quotes, backslashes and control characters escaped
// (\n, \r, \t, otherwise \u{hex}).
std::string debug_quoted(std::string_view text);

// "invalid type: <what `value` is>, expected <expected>".
template <JsonValue Json>
std::unexpected<Error> json_type_error(const Json& value, std::string_view expected);

// "invalid value: <what `value` is>, expected <expected>": the right type, out of range.
template <JsonValue Json>
std::unexpected<Error> json_value_error(const Json& value, std::string_view expected);

// "invalid length <length>, expected <expected>".
std::unexpected<Error> json_length_error(std::size_t length, std::string_view expected);

std::unexpected<Error> duplicate_field(std::string_view key);
std::unexpected<Error> missing_field(std::string_view key);

// "unknown variant `<text>`, expected one of `a`, `b`, ...".
std::unexpected<Error> unknown_variant(std::string_view text, std::span<const std::string_view> variants);

// "`a`, `b`, ...": each text in backticks, separated by ", ".
std::string backtick_list(std::span<const std::string_view> texts);

// A string, or the type error that expects "a string".
template <JsonValue Json>
Result<std::string> read_json_string(const Json& value);

template <JsonValue Json>
Result<bool> read_json_bool(const Json& value);

// A string that parses as an absolute URL.
template <JsonValue Json>
Result<url::Url> read_json_url(const Json& value);

// A string that is exactly one of `variants`; the variant's index is its enumerator's value.
template <class E, JsonValue Json, std::size_t N>
Result<E> read_json_variant(const Json& value, const std::array<std::string_view, N>& variants) {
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

// Reads a record the way the settings readers do: an object member by member in the value's
// order (unknown keys are skipped; a field named twice fails), or an array of the fields in
// declaration order. `required` is the last field an array must reach. Returns which fields
// were present; the caller reports the missing ones.
template <class T, JsonValue Json, std::size_t N, class ReadField>
Result<std::array<bool, N>> read_json_record(const Json& value, const std::array<JsonField, N>& fields,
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
