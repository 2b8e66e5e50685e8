#include "update/check/release_manifest.hpp"

#include <algorithm>

namespace velmora::update {
namespace {

using nlohmann::json;

// What the reader found, in the form the type errors name it.
std::string describe_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::string: return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        case json::value_t::discarded: break;
    }
    return "no value";
}

std::unexpected<Error> type_error(const json& found, std::string_view expected) {
    return fail("invalid type: " + describe_value(found) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const json& value) {
    if (!value.is_string()) return type_error(value, "a string");
    return value.get_ref<const json::string_t&>();
}

// A text or null; null reads as absent.
Result<std::optional<std::string>> read_optional_string(const json& value) {
    if (value.is_null()) return std::nullopt;
    return TRY(read_string(value));
}

Result<url::Url> read_url(const json& value) { return url::parse_url(TRY(read_string(value))); }

}  // namespace

Result<SemanticVersion> read_release_version(const json& value) {
    const std::string text = TRY(read_string(value));
    return parse_version(std::string_view(text).substr(std::min(text.find_first_not_of('v'), text.size())));
}

Result<PlatformArtifact> read_platform_artifact(const json& value) {
    if (!value.is_object()) return type_error(value, "struct PlatformArtifact");
    std::optional<url::Url> url;
    std::optional<std::string> signature;
    // Members in key order: "signature" before "url".
    for (const auto& [key, member] : value.items()) {
        if (key == "url") url = TRY(read_url(member));
        else if (key == "signature") signature = TRY(read_string(member));
    }
    if (!url) return fail("missing field `url`");
    if (!signature) return fail("missing field `signature`");
    return PlatformArtifact{std::move(*url), std::move(*signature)};
}

Result<ReleaseManifest> read_release_manifest(const json& value) {
    if (!value.is_object()) return type_error(value, "struct ReleaseManifest");
    ReleaseManifest manifest;
    bool has_version = false;
    std::optional<std::string> pub_date;
    for (const auto& [key, member] : value.items()) {
        if (key == "version" || key == "name") {
            // "name" stands in for "version"; giving both is a repeated field.
            if (has_version) return fail("duplicate field `version`");
            manifest.version = TRY(read_release_version(member));
            has_version = true;
        } else if (key == "notes") {
            manifest.notes = TRY(read_optional_string(member));
        } else if (key == "pub_date") {
            pub_date = TRY(read_optional_string(member));
        } else if (key == "platforms") {
            if (member.is_null()) continue;
            if (!member.is_object()) return type_error(member, "a map");
            std::map<std::string, PlatformArtifact, std::less<>> platforms;
            for (const auto& [platform, artifact] : member.items())
                platforms.emplace(platform, TRY(read_platform_artifact(artifact)));
            manifest.platforms = std::move(platforms);
        } else if (key == "url") {
            if (!member.is_null()) manifest.url = TRY(read_url(member));
        } else if (key == "signature") {
            manifest.signature = TRY(read_optional_string(member));
        }
    }
    if (!has_version) return fail("missing field `version`");
    if (pub_date) {
        auto date = parse_rfc3339(*pub_date);
        if (!date) return fail("invalid value for `pub_date`: " + date.error().text());
        manifest.pubDate = *date;
    }
    if (!manifest.platforms) {
        if (!manifest.url) return fail("the `url` field was not set on the updater response");
        if (!manifest.signature) return fail("the `signature` field was not set on the updater response");
    }
    return manifest;
}

Result<json> parse_release_json(std::string_view body) {
    try {
        return json::parse(body);
    } catch (const json::exception& e) {
        return fail(std::string("error decoding response body: ") + e.what());
    }
}

}  // namespace velmora::update
