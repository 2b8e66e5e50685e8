/*
 * Turns the parsed JSON body of an update response into a ReleaseManifest, stopping at the first
 * error. read_release_manifest walks the object's members once and hands each known key to a small
 * reader: read_release_version for the version, read_url for URLs, and read_platform_artifact for
 * each entry of the platform map. Unknown keys are skipped. Rules that involve more than one field
 * run after the loop: the version must be present, pub_date is parsed as RFC 3339 only then, and
 * without a platform map both top-level url and signature are required.
 */
#include "update/check/release_manifest.hpp"

#include <algorithm>

#include "platform/config/json_reading.hpp"

namespace velmora::update {
namespace {

using nlohmann::json;
using config::json_type_error;
using config::missing_field;
using config::read_json_string;

// A text or null; null reads as absent.
Result<std::optional<std::string>> read_optional_string(const json& value) {
    // Null counts as absent rather than as a type error, so "notes": null and a missing "notes"
    // give the same manifest.
    if (value.is_null()) return std::nullopt;
    return TRY(read_json_string(value));
}

Result<url::Url> read_url(const json& value) { return url::parse_url(TRY(read_json_string(value))); }

}  // namespace

Result<semver::SemanticVersion> read_release_version(const json& value) {
    const std::string text = TRY(read_json_string(value));
    // find_first_not_of gives npos for an empty or all-"v" text, and min clamps that to the size,
    // so substr starts at the end and the parser gets an empty view. For "vv1.2.0" the cut is at
    // 2, which leaves "1.2.0".
    return semver::parse_version(std::string_view(text).substr(std::min(text.find_first_not_of('v'), text.size())));
}

Result<PlatformArtifact> read_platform_artifact(const json& value) {
    if (!value.is_object()) return json_type_error(value, "struct PlatformArtifact");
    std::optional<url::Url> url;
    std::optional<std::string> signature;
    // Members in key order: "signature" before "url".
    for (const auto& [key, member] : value.items()) {
        if (key == "url") url = TRY(read_url(member));
        else if (key == "signature") signature = TRY(read_json_string(member));
    }
    // url is checked before signature, so an artifact lacking both reports "url".
    if (!url) return missing_field("url");
    if (!signature) return missing_field("signature");
    return PlatformArtifact{std::move(*url), std::move(*signature)};
}

Result<ReleaseManifest> read_release_manifest(const json& value) {
    if (!value.is_object()) return json_type_error(value, "struct ReleaseManifest");
    ReleaseManifest manifest;
    bool has_version = false;
    std::optional<std::string> pub_date;
    for (const auto& [key, member] : value.items()) {
        if (key == "version" || key == "name") {
            // "name" stands in for "version"; giving both is a repeated field.
            if (has_version) return config::duplicate_field("version");
            manifest.version = TRY(read_release_version(member));
            has_version = true;
        } else if (key == "notes") {
            manifest.notes = TRY(read_optional_string(member));
        } else if (key == "pub_date") {
            pub_date = TRY(read_optional_string(member));
        } else if (key == "platforms") {
            // A null map leaves platforms absent, so the single-file rules after the loop apply.
            if (member.is_null()) continue;
            // An empty object {} still sets platforms, so top-level url and signature then stop
            // being required.
            if (!member.is_object()) return json_type_error(member, "a map");
            std::map<std::string, PlatformArtifact, std::less<>> platforms;
            for (const auto& [platform, artifact] : member.items())
                platforms.emplace(platform, TRY(read_platform_artifact(artifact)));
            manifest.platforms = std::move(platforms);
        } else if (key == "url") {
            // A null url leaves the field absent instead of failing the URL parse.
            if (!member.is_null()) manifest.url = TRY(read_url(member));
        } else if (key == "signature") {
            manifest.signature = TRY(read_optional_string(member));
        }
    }
    if (!has_version) return missing_field("version");
    // The date is parsed only after every member is read, so a missing version is reported before
    // a bad date. The date parser's own text is kept after the field prefix.
    if (pub_date) {
        auto date = parse_rfc3339(*pub_date);
        if (!date) return fail("invalid value for `pub_date`: " + date.error().text());
        manifest.pubDate = *date;
    }
    // With a platform map present, any top-level url and signature are kept but are not checked.
    if (!manifest.platforms) {
        if (!manifest.url) return fail("the `url` field was not set on the updater response");
        if (!manifest.signature) return fail("the `signature` field was not set on the updater response");
    }
    return manifest;
}


}  // namespace velmora::update
