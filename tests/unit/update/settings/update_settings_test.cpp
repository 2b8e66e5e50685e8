/*
 * Tests reading the updater settings and Windows install settings from JSON. A reader takes a
 * named object or a positional array and accepts camelCase or hyphenated member names, but not
 * both together. It skips unknown members and reports bad values with exact, fixed texts.
 * `validate_endpoints` then refuses any endpoint that is not https unless insecure transport is
 * allowed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "update/settings/update_settings.hpp"

namespace {

using nlohmann::json;
using velmora::update::InstallMode;
using velmora::update::read_update_install_settings;
using velmora::update::read_update_settings;
using velmora::update::validate_endpoints;

const std::string key152(152, 'A');
const std::string endpoint = "https://velmora.example/update/desktop/latest.json";

// `update` replaces members of the same name, so `extra` can swap out the endpoints or the key as
// well as add members.
json updater(json extra = json::object()) {
    json object = {{"endpoints", {endpoint}}, {"pubkey", key152}};
    object.update(extra);
    return object;
}

TEST(UpdateSettings, CompiledInFormReadsAsOneHttpsEndpointAndDefaults) {
    auto settings = read_update_settings(updater());
    ASSERT_TRUE(settings) << settings.error().text();
    ASSERT_EQ(settings->endpoints.size(), 1u);
    EXPECT_EQ(settings->endpoints[0].scheme, "https");
    EXPECT_EQ(settings->endpoints[0].href(), endpoint);
    EXPECT_EQ(settings->pubkey, key152);
    EXPECT_FALSE(settings->dangerousInsecureTransportProtocol);
    EXPECT_FALSE(settings->dangerousAcceptInvalidCerts);
    EXPECT_FALSE(settings->dangerousAcceptInvalidHostnames);
    EXPECT_FALSE(settings->windows.has_value());
    // With no "windows" member, the effective install mode falls back to passive.
    EXPECT_EQ(effective_install_mode(*settings), InstallMode::passive);
}

// `name` becomes the test's name through the lambda at the end of the instantiation, so each must
// be unique and a valid identifier.
struct Failure {
    const char* name;
    const char* input;  // JSON text
    const char* error;
};

class UpdateSettingsFailure : public testing::TestWithParam<Failure> {};

TEST_P(UpdateSettingsFailure, FailsWithItsText) {
    auto settings = read_update_settings(json::parse(GetParam().input));
    ASSERT_FALSE(settings) << GetParam().input;
    EXPECT_EQ(settings.error().text(), GetParam().error);
}

// The single text `validate_endpoints` gives for any endpoint it refuses.
constexpr const char* insecure = "The configured updater endpoint must use a secure protocol like `https`.";

// Notable rows: an explicit false insecure flag is treated like no flag. Both spellings together
// give a duplicate error that names the camelCase form. A wrong value type is reported before any
// duplicate, as the hostnames row shows. The positional form needs the key at index 4 and takes at
// most six elements. Variant names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateSettingsFailure,
    testing::Values(
        Failure{"missing_pubkey", R"({"endpoints": ["https://a.example/u.json"]})", "missing field `pubkey`"},
        Failure{"missing_pubkey_empty", R"({})", "missing field `pubkey`"},
        Failure{"http_endpoint", R"({"endpoints": ["http://a.example/u.json"], "pubkey": "k"})", insecure},
        Failure{"second_endpoint_insecure",
                R"({"endpoints": ["https://a.example/", "ftp://a.example/"], "pubkey": "k"})", insecure},
        Failure{"insecure_flag_false",
                R"({"endpoints": ["http://a/"], "pubkey": "k", "dangerousInsecureTransportProtocol": false})",
                insecure},
        Failure{"both_forms",
                R"({"pubkey": "k", "dangerousAcceptInvalidCerts": true, "dangerous-accept-invalid-certs": true})",
                "duplicate field `dangerousAcceptInvalidCerts`"},
        Failure{"both_forms_hostnames",
                R"({"pubkey": "k", "dangerous-accept-invalid-hostnames": 1, "dangerousAcceptInvalidHostnames": 1})",
                "invalid type: integer `1`, expected a boolean"},
        Failure{"bool_as_string", R"({"pubkey": "k", "dangerousAcceptInvalidCerts": "x"})",
                "invalid type: string \"x\", expected a boolean"},
        Failure{"quoted_text_escaped", R"({"pubkey": "k", "dangerousAcceptInvalidCerts": "a\"b\\c\n"})",
                "invalid type: string \"a\\\"b\\\\c\\n\", expected a boolean"},
        Failure{"bool_as_float", R"({"pubkey": "k", "dangerousAcceptInvalidCerts": 1.5})",
                "invalid type: floating point `1.5`, expected a boolean"},
        Failure{"bool_as_whole_float", R"({"pubkey": "k", "dangerousAcceptInvalidCerts": 2.0})",
                "invalid type: floating point `2.0`, expected a boolean"},
        Failure{"bool_as_null", R"({"pubkey": "k", "dangerousInsecureTransportProtocol": null})",
                "invalid type: null, expected a boolean"},
        Failure{"pubkey_as_number", R"({"pubkey": -5})", "invalid type: integer `-5`, expected a string"},
        Failure{"pubkey_as_array", R"({"pubkey": []})", "invalid type: sequence, expected a string"},
        Failure{"endpoints_as_text", R"({"pubkey": "k", "endpoints": "https://a/"})",
                "invalid type: string \"https://a/\", expected a sequence"},
        Failure{"endpoint_as_number", R"({"pubkey": "k", "endpoints": [7]})",
                "invalid type: integer `7`, expected a string representing an URL"},
        // Members are visited in key order: "endpoints" comes before "pubkey".
        Failure{"key_order", R"({"pubkey": 1, "endpoints": 2})",
                "invalid type: integer `2`, expected a sequence"},
        Failure{"not_a_record", R"("x")", "invalid type: string \"x\", expected struct UpdateSettings"},
        Failure{"null_record", R"(null)", "invalid type: null, expected struct UpdateSettings"},
        Failure{"array_without_pubkey", R"([false, false, false, []])",
                "invalid length 4, expected struct UpdateSettings with 6 elements"},
        Failure{"array_too_long", R"([false, false, false, [], "k", null, 1])",
                "invalid length 7, expected fewer elements in array"},
        Failure{"install_mode_case", R"({"pubkey": "k", "windows": {"installMode": "Quiet"}})",
                "unknown variant `Quiet`, expected one of `basicUi`, `quiet`, `passive`"},
        Failure{"windows_as_text", R"({"pubkey": "k", "windows": "passive"})",
                "invalid type: string \"passive\", expected struct UpdateInstallSettings"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// An endpoint that is not a URL fails the whole read; only the failure is checked here, not its
// text.
TEST(UpdateSettings, UnparsableEndpointFailsTheRead) {
    EXPECT_FALSE(read_update_settings(json::parse(R"({"pubkey": "k", "endpoints": ["not a url"]})")));
}

TEST(UpdateSettings, AcceptedForms) {
    // Without endpoints: an empty list (the check then reports the missing endpoints).
    auto bare = read_update_settings(json::parse(R"({"pubkey": "k"})"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->endpoints.empty());

    // Either spelling of the insecure flag lets an http endpoint through, and its scheme is kept
    // as "http".
    for (const char* flag : {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"}) {
        auto insecure = read_update_settings(updater({{"endpoints", {"http://a.example/u.json"}}, {flag, true}}));
        ASSERT_TRUE(insecure) << flag << ": " << insecure.error().text();
        EXPECT_TRUE(insecure->dangerousInsecureTransportProtocol);
        EXPECT_EQ(insecure->endpoints[0].scheme, "http");
    }

    auto hyphens = read_update_settings(
        updater({{"dangerous-accept-invalid-certs", true}, {"dangerous-accept-invalid-hostnames", true}}));
    ASSERT_TRUE(hyphens);
    EXPECT_TRUE(hyphens->dangerousAcceptInvalidCerts);
    EXPECT_TRUE(hyphens->dangerousAcceptInvalidHostnames);

    // Unknown members are skipped whatever their value.
    auto unknown = read_update_settings(updater({{"target", {1, 2}}, {"Pubkey", 3}, {"dangerous_accept_invalid_certs", 4}}));
    ASSERT_TRUE(unknown) << unknown.error().text();
    EXPECT_EQ(unknown->pubkey, key152);
    EXPECT_FALSE(unknown->dangerousAcceptInvalidCerts);

    // The positional form: index 0 is the insecure-transport flag, index 2 the invalid-hostnames
    // flag, index 3 the endpoints and index 4 the key. The missing sixth element leaves "windows"
    // absent.
    auto array = read_update_settings(json::parse(R"([true, false, true, ["http://a/"], "k"])"));
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_TRUE(array->dangerousInsecureTransportProtocol);
    EXPECT_TRUE(array->dangerousAcceptInvalidHostnames);
    EXPECT_EQ(array->pubkey, "k");
    EXPECT_FALSE(array->windows);
}

TEST(UpdateSettings, WindowsMemberGivesTheInstallMode) {
    struct Case {
        json windows;
        InstallMode mode;
        std::vector<std::string> args;
    };
    // A null "windows" counts as absent, while an empty object or an empty array gives present
    // default settings. The unknown "mode" member is skipped. The array form is installer
    // arguments, then mode.
    const std::vector<Case> cases = {
        {nullptr, InstallMode::passive, {}},
        {json::object(), InstallMode::passive, {}},
        {{{"installMode", "basicUi"}}, InstallMode::basicUi, {}},
        {{{"install-mode", "quiet"}, {"installer-args", {"/S", "/D=x"}}}, InstallMode::quiet, {"/S", "/D=x"}},
        {{{"installerArgs", {"/S"}}, {"mode", 1}}, InstallMode::passive, {"/S"}},
        {json::array({json::array({"/S"}), "quiet"}), InstallMode::quiet, {"/S"}},
        {json::array(), InstallMode::passive, {}},
    };
    for (const Case& c : cases) {
        auto settings = read_update_settings(updater({{"windows", c.windows}}));
        ASSERT_TRUE(settings) << c.windows.dump() << ": " << settings.error().text();
        EXPECT_EQ(effective_install_mode(*settings), c.mode) << c.windows.dump();
        // "windows" is present exactly when the input was not null, even when empty.
        EXPECT_EQ(settings->windows.has_value(), !c.windows.is_null()) << c.windows.dump();
        if (settings->windows) {
            EXPECT_EQ(settings->windows->installerArgs, c.args) << c.windows.dump();
        }
    }
}

TEST(UpdateInstallSettings, Failures) {
    // Duplicates are named in camelCase, and an empty mode is an unknown variant too. In the array
    // form the first element must be a sequence, and three elements are one too many.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"installMode": "passive", "install-mode": "quiet"})", "duplicate field `installMode`"},
        {R"({"installer-args": [], "installerArgs": []})", "duplicate field `installerArgs`"},
        {R"({"installMode": "QUIET"})", "unknown variant `QUIET`, expected one of `basicUi`, `quiet`, `passive`"},
        {R"({"installMode": ""})", "unknown variant ``, expected one of `basicUi`, `quiet`, `passive`"},
        {R"({"installMode": 2})", "invalid type: integer `2`, expected a string"},
        {R"({"installerArgs": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"installerArgs": "/S"})", "invalid type: string \"/S\", expected a sequence"},
        {R"(["/S"])", "invalid type: string \"/S\", expected a sequence"},
        {R"([[], "quiet", 1])", "invalid length 3, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct UpdateInstallSettings"},
    };
    for (const auto& [input, error] : cases) {
        auto settings = read_update_install_settings(json::parse(input));
        ASSERT_FALSE(settings) << input;
        EXPECT_EQ(settings.error().text(), error) << input;
    }
}

TEST(ValidateEndpoints, OnlyHttpsUnlessInsecureTransportIsAllowed) {
    std::vector<velmora::url::Url> endpoints;
    // The second endpoint is http written in capitals, and it is still refused without the flag.
    for (const char* text : {"https://a.example/x", "HTTP://b.example/y"}) endpoints.push_back(*velmora::url::parse_url(text));
    EXPECT_TRUE(validate_endpoints({endpoints[0]}, false));
    auto refused = validate_endpoints(endpoints, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), insecure);
    EXPECT_TRUE(validate_endpoints(endpoints, true));
    // An empty list passes this check; missing endpoints are reported when the client is built.
    EXPECT_TRUE(validate_endpoints({}, false));
}

}  // namespace
