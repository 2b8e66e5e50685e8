/*
 * Builds the application context that is compiled into the program. It holds settings with one
 * main window, default packaging settings for each platform, updater plugin settings, package
 * details, a permission authority and the embedded assets boxed behind the shell interface.
 * Helpers that can fail return Result values, and value_or_throw turns a failure into a
 * ContextFailure exception so build_context reads as straight-line code. run_context_creation is
 * the noexcept entry point: it catches that exception, writes a report to stderr and returns the
 * error as a failed Result.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "context/build_context.hpp"
#include "context/window_icon.hpp"
#include "context/deployment_values.hpp"
#include "velmora_version.h"
#include "context/permission_catalog.hpp"

namespace velmora::context {

using namespace config;
using shell::AppContext;

namespace {

using nlohmann::json;

// Static texts of the package, borrowed for the life of the program.
constexpr std::string_view package_authors = "orvane";
constexpr std::string_view package_description = "维莫拉桌面客户端";
constexpr std::string_view package_name = "velmora";

// Unwraps a success value or throws ContextFailure carrying the moved-out error. Only that
// exception type is caught by run_context_creation.
template <class T>
T value_or_throw(Result<T> result) {
    if (!result) throw ContextFailure{std::move(result).error()};
    return std::move(*result);
}

// The borrowed text is copied into a std::string before the path is made from it.
std::filesystem::path make_path(std::string_view text) { return std::filesystem::path(std::string(text)); }

// If the key already exists, its value is replaced and the old value is returned; otherwise the
// member is added and nullopt is returned. get_ref needs the json to be an object.
std::optional<json> insert_json_member(json& object, std::string key, json value) {
    auto& members = object.get_ref<json::object_t&>();
    std::optional<json> previous;
    if (auto it = members.find(key); it != members.end()) {
        previous = std::exchange(it->second, std::move(value));
    } else {
        members.emplace(std::move(key), std::move(value));
    }
    return previous;
}

// This works like insert_json_member but on the plugin map, which is keyed by plugin name.
std::optional<json> insert_plugin_settings(PluginSection& plugins, std::string name, json value) {
    std::optional<json> previous;
    if (auto it = plugins.find(std::string_view(name)); it != plugins.end()) {
        previous = std::exchange(it->second, std::move(value));
    } else {
        plugins.emplace(std::move(name), std::move(value));
    }
    return previous;
}

// Only the exact lowercase schemes "http" and "https" count as external. Any other scheme,
// including "HTTP", becomes a custom-protocol address.
WindowUrl window_address(url::Url address) {
    if (address.scheme == "http" || address.scheme == "https") return ExternalUrl{std::move(address)};
    return CustomProtocolUrl{std::move(address)};
}

WindowSettings main_window() {
    WindowSettings window;
    window.label = "main";
    // The address is the site origin plus "/". If the origin does not parse, ContextFailure is
    // thrown through value_or_throw.
    window.url = window_address(value_or_throw(url::parse_url(std::string(site_origin()) + "/")));
    window.title = "维莫拉 · 全网影视";
    window.width = 1280.0;
    window.height = 820.0;
    window.minWidth = 1024.0;
    window.minHeight = 680.0;
    window.center = true;
    return window;
}

json updater_settings() {
    json updater = json::object();
    // The single endpoint is the origin followed by "/update/desktop/latest.json".
    json endpoints = json::array({std::string(site_origin()) + "/update/desktop/latest.json"});
    insert_json_member(updater, "endpoints", std::move(endpoints));
    insert_json_member(updater, "pubkey", json(std::string(update_pubkey())));
    return updater;
}

}  // namespace

AppContext build_context(AssetStore assets) {
    // Identity.
    std::optional<std::string> productName = std::string("Velmora");
    std::optional<std::string> version = std::string(VELMORA_VERSION_TEXT);
    std::string identifier = "com.velmora.desktop";

    // App section: the one window and a security section with nothing set.
    std::vector<WindowSettings> windows;
    windows.push_back(main_window());
    AppSection app{.windows = std::move(windows), .security = {}, .trayIcon = std::nullopt,
                   .privateApis = false, .withGlobalApi = false, .enableDesktopAppId = false};

    BuildSection build;
    build.frontendFolder = make_path("../dist");

    // Bundle section.
    std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                   "icons/icon.ico", "icons/icon.png"};
    WindowsPackaging windowsPackaging;
    windowsPackaging.webEngineInstallMode =
        WebEngineInstaller{.kind = WebEngineInstallerKind::downloadBootstrapper, .silent = true};
    // Each map is made with its own fresh hash seed.
    HashMap<std::string> debFiles{new_hash_seed()};
    HashMap<std::string> appImageFiles{new_hash_seed()};
    RpmPackaging rpm = default_rpm_settings();
    MacosPackaging macos = default_macos_settings();
    IosPackaging ios = default_ios_settings();
    BundleSection bundle{
        .icons = std::move(icons),
        .windowsPackaging = std::move(windowsPackaging),
        .linuxPackaging = LinuxPackaging{
            .appimage = AppImagePackaging{.bundleMediaFramework = false, .files = std::move(appImageFiles)},
            .deb = DebPackaging{.files = std::move(debFiles)},
            .rpm = std::move(rpm)},
        .iosPackaging = std::move(ios),
        .macosPackaging = std::move(macos),
    };

    // Plugin settings.
    PluginSection plugins{new_hash_seed()};
    // The returned previous value is ignored because the plugin map was just created empty.
    insert_plugin_settings(plugins, "updater", updater_settings());

    AppSettings settings{
        .productName = std::move(productName),
        .version = std::move(version),
        .identifier = std::move(identifier),
        .app = std::move(app),
        .build = std::move(build),
        .bundle = std::move(bundle),
        .plugins = std::move(plugins),
        .mainBinaryName = std::nullopt,
        .schema = std::nullopt,
    };

    // box_assets takes the store by value, so the boxed object keeps its own AssetStore.
    std::unique_ptr<shell::Assets> boxedAssets = box_assets(assets);

    // The name dereferences productName, which was set a few lines above and so always holds a
    // value. The version text is the same as in the settings, and if it is not valid semver,
    // ContextFailure is thrown.
    PackageDetails packageDetails{
        .name = *settings.productName,
        .version = value_or_throw(semver::parse_version(VELMORA_VERSION_TEXT)),
        .authors = package_authors,
        .description = package_description,
        .packageName = package_name,
    };

    acl::PermissionCatalog catalog = build_permission_catalog();
    acl::GrantTable grants;
    // The authority is built from the permission catalog and an empty grant table.
    acl::AccessAuthority authority = acl::create_access_authority(std::move(catalog), std::move(grants));

    return AppContext{
        .settings = std::move(settings),
        .packageDetails = std::move(packageDetails),
        .auxBytes = std::nullopt,
        .defaultWindowIcon = default_window_icon(),
        .authority = std::move(authority),
        .assets = std::move(boxedAssets),
        .auxList = std::nullopt,
    };
}

// Only ContextFailure is caught here. The report is written and flushed before the error is
// returned as a failed Result.
Result<AppContext> run_context_creation(AssetStore assets) noexcept {
    try {
        return build_context(assets);
    } catch (ContextFailure& failure) {
        const std::string report = "building the compiled-in application context failed: " +
                                   failure.error.debug() + "\n";
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fflush(stderr);
        return fail(std::move(failure.error));
    }
}

}  // namespace velmora::context
