// The update service's settings, read from the "updater" entry of the plugin settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "platform/url/url.hpp"
#include "update/settings/install_mode.hpp"

namespace velmora::update {

struct UpdateInstallSettings {
    std::vector<std::string> installerArgs;
    InstallMode installMode = InstallMode::passive;

    friend bool operator==(const UpdateInstallSettings&, const UpdateInstallSettings&) = default;
};

struct UpdateSettings {
    bool dangerousInsecureTransportProtocol = false;
    bool dangerousAcceptInvalidCerts = false;
    bool dangerousAcceptInvalidHostnames = false;
    std::vector<url::Url> endpoints;
    std::string pubkey;
    std::optional<UpdateInstallSettings> windows;

    friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

Result<UpdateSettings> read_update_settings(const nlohmann::json& value);
Result<UpdateInstallSettings> read_update_install_settings(const nlohmann::json& value);

// Every endpoint must be https unless insecure transport was explicitly allowed.
Result<void> validate_endpoints(const std::vector<url::Url>& endpoints, bool dangerousInsecureTransportProtocol);

// The mode the installer hand-over uses: passive when "windows" is unset.
InstallMode effective_install_mode(const UpdateSettings& settings);

}  // namespace velmora::update
