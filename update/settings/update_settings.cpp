/*
 * Reads UpdateSettings, with its nested UpdateInstallSettings, from JSON through
 * config::read_json_record. That function takes a table of JsonField entries and calls a per-field
 * reader with the field's index in the table, so each switch below must follow its table's order.
 * Fields left out keep the struct defaults. After the record is read, pubkey must have been
 * present and the endpoints are held to https.
 */
#include "update/settings/update_settings.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/config/json_reading.hpp"

namespace velmora::update {

namespace {

using nlohmann::json;
using config::JsonField;
using config::json_type_error;
using config::read_json_bool;
using config::read_json_string;

// A value that is not an array fails as "a sequence". The first item that is not a string stops
// the read with that item's error. An empty array gives an empty vector.
Result<std::vector<std::string>> read_strings(const json& value) {
    if (!value.is_array()) return json_type_error(value, "a sequence");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const json& item : value) out.push_back(TRY(read_json_string(item)));
    return out;
}

// Same shape as read_strings, with each item read as a URL.
Result<std::vector<url::Url>> read_urls(const json& value) {
    if (!value.is_array()) return json_type_error(value, "a sequence");
    std::vector<url::Url> out;
    out.reserve(value.size());
    for (const json& item : value) out.push_back(TRY(config::read_json_url(item)));
    return out;
}

// Listed in the order of InstallMode's values: basicUi 0, quiet 1, passive 2.
constexpr std::array<std::string_view, 3> install_modes{"basicUi", "quiet", "passive"};

Result<InstallMode> read_install_mode(const json& value) {
    return config::read_json_variant<InstallMode>(value, install_modes);
}

// --- UpdateInstallSettings

constexpr std::array<JsonField, 2> install_fields{{
    {"installerArgs", "installer-args"},
    {"installMode", "install-mode"},
}};

// The cases follow install_fields: 0 is installerArgs and 1 is installMode. Any other index
// changes nothing.
Result<void> read_install_field(std::size_t index, const json& value, UpdateInstallSettings& out) {
    switch (index) {
        case 0: out.installerArgs = TRY(read_strings(value)); break;
        case 1: out.installMode = TRY(read_install_mode(value)); break;
    }
    return {};
}

// --- UpdateSettings

constexpr std::array<JsonField, 6> settings_fields{{
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
    {"endpoints", ""},
    {"pubkey", ""},
    {"windows", ""},
}};
// Must stay equal to the position of "pubkey" in settings_fields, because it indexes both
// read_json_record's argument and the seen flags.
constexpr std::size_t pubkey_field = 4;

// A JSON null gives an empty optional, the same result as leaving "windows" out.
Result<std::optional<UpdateInstallSettings>> read_windows(const json& value) {
    if (value.is_null()) return std::optional<UpdateInstallSettings>{};
    return std::optional<UpdateInstallSettings>(TRY(read_update_install_settings(value)));
}

// The case numbers are positions in settings_fields. Inserting a field there shifts every later
// case and pubkey_field.
Result<void> read_settings_field(std::size_t index, const json& value, UpdateSettings& out) {
    switch (index) {
        case 0: out.dangerousInsecureTransportProtocol = TRY(read_json_bool(value)); break;
        case 1: out.dangerousAcceptInvalidCerts = TRY(read_json_bool(value)); break;
        case 2: out.dangerousAcceptInvalidHostnames = TRY(read_json_bool(value)); break;
        case 3: out.endpoints = TRY(read_urls(value)); break;
        case 4: out.pubkey = TRY(read_json_string(value)); break;
        case 5: out.windows = TRY(read_windows(value)); break;
    }
    return {};
}

}  // namespace

Result<UpdateInstallSettings> read_update_install_settings(const nlohmann::json& value) {
    UpdateInstallSettings out;
    TRY(config::read_json_record(value, install_fields, "UpdateInstallSettings", std::nullopt, out, read_install_field));
    return out;
}

Result<UpdateSettings> read_update_settings(const nlohmann::json& value) {
    UpdateSettings out;
    auto seen = TRY(config::read_json_record(value, settings_fields, "UpdateSettings", pubkey_field, out, read_settings_field));
    // pubkey is the only field whose absence is an error.
    if (!seen[pubkey_field]) return config::missing_field("pubkey");
    // Endpoints are checked only after every field has been read, so the insecure flag counts even
    // when it appears after "endpoints".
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
    // A "windows" object without installMode also yields passive, since UpdateInstallSettings
    // defaults to it.
    return settings.windows ? settings.windows->installMode : InstallMode::passive;
}

}  // namespace velmora::update
