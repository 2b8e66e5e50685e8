// The JSON record an update endpoint returns.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/url/url.hpp"
#include "update/check/release_date.hpp"
#include "base/semver/semantic_version.hpp"

namespace velmora::update {

struct PlatformArtifact {
    url::Url url;
    std::string signature;

    friend bool operator==(const PlatformArtifact&, const PlatformArtifact&) = default;
};

// Either the platform-map form (`platforms` set; top-level url and signature ignored)
// or the single-file form (`url` and `signature` both set).
struct ReleaseManifest {
    semver::SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<OffsetDateTime> pubDate;
    std::optional<std::map<std::string, PlatformArtifact, std::less<>>> platforms;
    std::optional<url::Url> url;
    std::optional<std::string> signature;

    friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

Result<ReleaseManifest> read_release_manifest(const nlohmann::json& value);

// A JSON text; leading lower-case "v"s are dropped before the semantic-version parse.
Result<semver::SemanticVersion> read_release_version(const nlohmann::json& value);

Result<PlatformArtifact> read_platform_artifact(const nlohmann::json& value);

// A response body as JSON, read to its whole length: a NUL byte does not end it. A
// repeated key keeps its last value.
Result<nlohmann::json> parse_release_json(std::string_view body);

}  // namespace velmora::update
