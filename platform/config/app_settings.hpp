// This application's configuration record: identity, the app, build and bundle sections and
// the plugins' settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/config/bundle_settings.hpp"
#include "platform/config/hash_map.hpp"
#include "platform/config/window_settings.hpp"
#include "platform/url/url.hpp"

namespace velmora::config {

// Defaulted operator== compares every member, as in each record of this file, so two tray settings
// are equal only when all fields match, optional ones included.
struct TrayIconSettings {
    std::optional<std::string> id{};
    std::filesystem::path iconPath{};
    bool iconAsTemplate = false;
    bool menuOnLeftClick = true;
    std::optional<std::string> title{};
    std::optional<std::string> tooltip{};
    friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

struct AssetProtocolSettings {
    std::vector<std::string> scope{};  // path patterns the asset protocol may serve
    bool enable = false;
    friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

// headers stays raw JSON, kept as given and compared with nlohmann's own equality; csp and devCsp
// are unparsed optional texts.
struct SecuritySection {
    std::optional<std::string> csp{};
    std::optional<std::string> devCsp{};
    bool freezePrototype = false;
    bool dangerousDisableAssetCspModification = false;
    AssetProtocolSettings assetProtocol{};
    std::optional<std::string> pattern{};
    std::vector<std::string> capabilities{};
    std::optional<nlohmann::json> headers{};
    friend bool operator==(const SecuritySection&, const SecuritySection&) = default;
};

// windows is an ordered list, so two sections holding the same windows in another order compare
// unequal.
struct AppSection {
    std::vector<WindowSettings> windows{};
    SecuritySection security{};
    std::optional<TrayIconSettings> trayIcon{};
    bool privateApis = false;
    bool withGlobalApi = false;
    bool enableDesktopAppId = false;
    friend bool operator==(const AppSection&, const AppSection&) = default;
};

// devUrl is held already parsed as url::Url and frontendFolder as a path; the before-commands stay
// plain optional texts.
struct BuildSection {
    std::optional<std::string> runner{};
    std::optional<url::Url> devUrl{};
    std::optional<std::filesystem::path> frontendFolder{};
    std::optional<std::string> beforeDevCommand{};
    std::optional<std::string> beforeBuildCommand{};
    std::optional<std::string> beforeBundleCommand{};
    std::vector<std::string> features{};
    bool removeUnusedCommands = false;
    std::optional<std::vector<std::string>> additionalWatchFolders{};
    friend bool operator==(const BuildSection&, const BuildSection&) = default;
};

// Plugin name -> the plugin's JSON settings.
using PluginSection = HashMap<nlohmann::json>;

struct AppSettings {
    std::optional<std::string> productName{};
    std::optional<std::string> version{};
    // identifier is a plain string, empty by default, while the names around it are optional and
    // may be unset.
    std::string identifier{};
    AppSection app{};
    BuildSection build{};
    BundleSection bundle{};
    // Plugin maps compare by their entries whatever seed each map drew, so two records read
    // separately can still compare equal.
    PluginSection plugins{};
    std::optional<std::string> mainBinaryName{};
    std::optional<std::string> schema{};
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace velmora::config
