// What the update check hands to the download for a newer release.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/headers.hpp"
#include "platform/url/url.hpp"
#include "update/check/release_date.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

// Runs the platform's clean-up before exit; shared by the client and its descriptors.
using BeforeExitHook = std::shared_ptr<const std::function<void()>>;

struct UpdateDescriptor {
    std::string version;         // canonical semantic-version text of the release
    std::string currentVersion;  // the running version as text
    std::optional<OffsetDateTime> date;
    std::optional<std::string> notes;
    std::string target;
    url::Url downloadUrl;
    std::string signature;
    nlohmann::json rawManifest;
    http::Headers headers;
    std::optional<std::chrono::milliseconds> timeout;
    UpdateSettings settings;
    std::string appName;
    std::vector<std::string> installerArgs;
    std::vector<std::string> processArgs;
    BeforeExitHook beforeExitHook;
    bool relaunch = true;
};

struct UpdateClient;
struct ReleaseManifest;
struct PlatformArtifact;

// The descriptor of an offered release: the manifest's fields, the artifact chosen for this
// platform and copies of the client's fields.
UpdateDescriptor make_update_descriptor(const UpdateClient& client, const ReleaseManifest& manifest,
                                        PlatformArtifact artifact, nlohmann::json rawManifest);

}  // namespace velmora::update
