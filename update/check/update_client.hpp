// The configured update checker, consumed by one check.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/http/headers.hpp"
#include "platform/url/url.hpp"
#include "base/semver/semantic_version.hpp"
#include "update/check/update_descriptor.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

struct UpdateClient {
    std::vector<url::Url> endpoints;
    UpdateSettings settings;
    std::string appName;
    semver::SemanticVersion currentVersion;
    std::string target = "windows";
    std::string arch = "x86_64";
    http::Headers headers;
    std::vector<std::string> installerArgs;
    std::vector<std::string> processArgs;  // as recorded at start, the program first
    std::filesystem::path extractPath;     // folder of the running program file
    BeforeExitHook beforeExitHook;
    bool relaunch = true;
};

// The client set-up once the application has given what only it knows: the recorded command
// line, the before-exit hook and the running program's path (or the error reading it).
Result<UpdateClient> make_update_client(const UpdateSettings& settings, std::string appName,
                                        semver::SemanticVersion currentVersion, std::vector<std::string> processArgs,
                                        BeforeExitHook beforeExitHook,
                                        const Result<std::filesystem::path>& programPath);

}  // namespace velmora::update
