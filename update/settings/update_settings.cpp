#include "update/settings/update_settings.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/settings/json_reading.hpp"

namespace velmora::update {

namespace {

using nlohmann::json;

std::unexpected<Error> duplicate_field(std::string_view key) {
    return fail("duplicate field `" + std::string(key) + "`");
}

Result<bool> read_bool(const json& value) {
    if (!value.is_boolean()) return json_type_error(value, "a boolean");
    return value.get<bool>();
}

Result<std::vector<std::string>> read_strings(const json& value) {
    if (!value.is_array()) return json_type_error(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const json& item : value) out.push_back(TRY(read_json_string(item)));
    return out;
}

Result<std::vector<url::Url>> read_urls(const json& value) {
    if (!value.is_array()) return json_type_error(value, "a sequence");
    std::vector<url::Url> out;
    out.reserve(value.size());
    for (const json& item : value) {
        if (!item.is_string()) return json_type_error(item, "a string representing an URL");
        const auto& text = item.get_ref<const std::string&>();
        auto parsed = url::parse_url(text);
        if (!parsed) return fail(parsed.error().text() + ": " + debug_quoted(text), parsed.error().debug());
        out.push_back(std::move(*parsed));
    }
    return out;
}

Result<InstallMode> read_install_mode(const json& value) {
    if (!value.is_string()) return json_type_error(value, "a string");
    const auto& text = value.get_ref<const std::string&>();
    if (text == "basicUi") return InstallMode::basicUi;
    if (text == "quiet") return InstallMode::quiet;
    if (text == "passive") return InstallMode::passive;
    return fail("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

// A field and the key forms that name it; `name` (camel case) is the one errors use.
struct Field {
    std::string_view name;
    std::string_view alias;
};

template <std::size_t N>
std::optional<std::size_t> field_index(const std::array<Field, N>& fields, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
    return std::nullopt;
}

std::unexpected<Error> invalid_length(std::size_t length, std::string_view expected) {
    return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

// --- UpdateInstallSettings

constexpr std::array<Field, 2> install_fields{{
    {"installerArgs", "installer-args"},
    {"installMode", "install-mode"},
}};

Result<void> read_install_field(std::size_t index, const json& value, UpdateInstallSettings& out) {
    switch (index) {
        case 0: out.installerArgs = TRY(read_strings(value)); break;
        case 1: out.installMode = TRY(read_install_mode(value)); break;
    }
    return {};
}

// --- UpdateSettings

constexpr std::array<Field, 6> settings_fields{{
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
    {"endpoints", ""},
    {"pubkey", ""},
    {"windows", ""},
}};
constexpr std::size_t pubkey_field = 4;

Result<std::optional<UpdateInstallSettings>> read_windows(const json& value) {
    if (value.is_null()) return std::optional<UpdateInstallSettings>{};
    return std::optional<UpdateInstallSettings>(TRY(read_update_install_settings(value)));
}

Result<void> read_settings_field(std::size_t index, const json& value, UpdateSettings& out) {
    switch (index) {
        case 0: out.dangerousInsecureTransportProtocol = TRY(read_bool(value)); break;
        case 1: out.dangerousAcceptInvalidCerts = TRY(read_bool(value)); break;
        case 2: out.dangerousAcceptInvalidHostnames = TRY(read_bool(value)); break;
        case 3: out.endpoints = TRY(read_urls(value)); break;
        case 4: out.pubkey = TRY(read_json_string(value)); break;
        case 5: out.windows = TRY(read_windows(value)); break;
    }
    return {};
}

// Reads an object member by member in key order (nlohmann keeps members sorted), or an
// array of the fields in declaration order. Returns which fields were present.
template <class T, std::size_t N, class ReadField>
Result<std::array<bool, N>> read_record(const json& value, const std::array<Field, N>& fields,
                                        std::string_view record, std::optional<std::size_t> required,
                                        T& out, ReadField read_field) {
    std::array<bool, N> seen{};
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            auto index = field_index(fields, key);
            if (!index) continue;
            if (seen[*index]) return duplicate_field(fields[*index].name);
            seen[*index] = true;
            TRY(read_field(*index, member, out));
        }
        return seen;
    }
    if (value.is_array()) {
        const std::string expected = "struct " + std::string(record) + " with " + std::to_string(N) + " elements";
        if (value.size() > N) return invalid_length(value.size(), "fewer elements in array");
        for (std::size_t i = 0; i < value.size(); ++i) {
            seen[i] = true;
            TRY(read_field(i, value[i], out));
        }
        if (required && *required >= value.size()) return invalid_length(value.size(), expected);
        return seen;
    }
    return json_type_error(value, "struct " + std::string(record));
}

}  // namespace

Result<UpdateInstallSettings> read_update_install_settings(const nlohmann::json& value) {
    UpdateInstallSettings out;
    TRY(read_record(value, install_fields, "UpdateInstallSettings", std::nullopt, out, read_install_field));
    return out;
}

Result<UpdateSettings> read_update_settings(const nlohmann::json& value) {
    UpdateSettings out;
    auto seen = TRY(read_record(value, settings_fields, "UpdateSettings", pubkey_field, out, read_settings_field));
    if (!seen[pubkey_field]) return fail("missing field `pubkey`");
    TRY(validate_endpoints(out.endpoints, out.dangerousInsecureTransportProtocol));
    return out;
}

Result<void> validate_endpoints(const std::vector<url::Url>& endpoints, bool dangerousInsecureTransportProtocol) {
    if (dangerousInsecureTransportProtocol) return {};
    for (const url::Url& endpoint : endpoints)
        if (endpoint.scheme != "https")
            return fail("The configured updater endpoint must use a secure protocol like `https`.",
                        "InsecureTransportProtocol(\"" + endpoint.href() + "\")");
    return {};
}

InstallMode effective_install_mode(const UpdateSettings& settings) {
    return settings.windows ? settings.windows->installMode : InstallMode::passive;
}

}  // namespace velmora::update
