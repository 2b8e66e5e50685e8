// The application context: everything the window-shell platform is told about this
// application before it starts it, built once from data compiled into the program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "context/hash_map.hpp"
#include "platform/shell/access_authority.hpp"
#include "platform/url/url.hpp"
#include "update/check/semantic_version.hpp"

namespace velmora::shell {
// Only named by reference in Assets::prepare_assets, so a declaration is enough here.
class ApplicationHandle;
}

namespace velmora::context {

using acl::AccessAuthority;

// ---------------------------------------------------------------------------------------------
// Main window

enum class Theme : unsigned char { light = 0, dark = 1 };
// These one-byte enums give every value an explicit number, so reordering the names does not
// change the numbers.
enum class TitleBarStyle : unsigned char { visible = 0, transparent = 1, overlay = 2 };
enum class BackgroundThrottling : unsigned char { disabled = 0, suspend = 1, throttle = 2 };
enum class ScrollBarStyle : unsigned char { defaultStyle = 0, fluentOverlay = 1 };

// The variant index is the address kind: 0 external, 1 asset path, 2 other scheme.
struct ExternalUrl {
    url::Url url{};  // scheme "http" or "https"
    friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
struct AppUrl {
    std::filesystem::path path{};  // inside the application's assets
    friend bool operator==(const AppUrl&, const AppUrl&) = default;
};
// Holds the same payload as ExternalUrl; only the variant index tells the two kinds apart.
struct CustomProtocolUrl {
    url::Url url{};
    friend bool operator==(const CustomProtocolUrl&, const CustomProtocolUrl&) = default;
};
using WindowUrl = std::variant<ExternalUrl, AppUrl, CustomProtocolUrl>;

// Both sides default to 0; the margin only applies when PreventOverflow holds this alternative
// rather than a bool.
struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// true/false, or a margin kept free at the work area's edges.
using PreventOverflow = std::variant<bool, OverflowMargin>;

// A default Color is all zero, alpha included.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// No explicit values: appearanceBased is 0 and acrylic is 26, so inserting a name shifts every
// value after it.
enum class Effect : unsigned char {
    appearanceBased, light, dark, mediumLight, ultraDark, titlebar, selection, menu, popover, sidebar,
    headerView, sheet, windowBackground, hudWindow, fullScreenUI, tooltip, contentBackground,
    underWindowBackground, underPageBackground, mica, micaDark, micaLight, tabbed, tabbedDark,
    tabbedLight, blur, acrylic,
};
// Also numbered by position, from 0 to 2.
enum class EffectState : unsigned char { followsWindowActiveState, active, inactive };

// By default the list is empty and state, radius and colour are absent; an absent radius or colour
// is distinct from a zero one.
struct WindowEffects {
    std::vector<Effect> effects{};
    std::optional<EffectState> state{};
    std::optional<double> radius{};
    std::optional<Color> color{};
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The title a window gets when its settings name none.
inline constexpr std::string_view default_window_title = "Application";

// One window, in the order of its JSON keys; member initialisers are the reader's defaults.
struct WindowSettings {
    // The trailing numbers, 0 to 60, give each field's place in the JSON key order, so a new field
    // needs its place there and the numbers after it renumbered.
    std::string label = "main";                                    // 0
    bool create = true;                                            // 1
    // The default address is variant index 1, the asset path index.html.
    WindowUrl url = AppUrl{"index.html"};                          // 2
    std::optional<std::string> userAgent{};                          // 3
    bool dragDropEnabled = true;                                   // 4
    bool center = false;                                           // 5
    // x and y are optional, so having no position differs from a position of 0.
    std::optional<double> x{};                                       // 6
    std::optional<double> y{};                                       // 7
    // The size is 800 by 600 unless the settings give one.
    double width = 800;                                            // 8
    double height = 600;                                           // 9
    std::optional<double> minWidth{};                                // 10
    std::optional<double> minHeight{};                               // 11
    std::optional<double> maxWidth{};                                // 12
    std::optional<double> maxHeight{};                               // 13
    // The outer optional adds an unset state beside the variant's false, true and margin.
    std::optional<PreventOverflow> preventOverflow{};                // 14
    bool resizable = true;                                         // 15
    bool maximizable = true;                                       // 16
    bool minimizable = true;                                       // 17
    bool closable = true;                                          // 18
    // Copied from default_window_title, so a window whose settings name no title gets Application.
    std::string title = std::string(default_window_title);         // 19
    bool fullscreen = false;                                       // 20
    bool focus = true;                                             // 21
    bool focusable = true;                                         // 22
    bool transparent = false;                                      // 23
    bool maximized = false;                                        // 24
    bool visible = true;                                           // 25
    bool decorations = true;                                       // 26
    bool alwaysOnBottom = false;                                   // 27
    bool alwaysOnTop = false;                                      // 28
    bool visibleOnAllWorkspaces = false;                           // 29
    bool contentProtected = false;                                 // 30
    bool skipTaskbar = false;                                      // 31
    std::optional<std::string> windowClassname{};                    // 32
    std::optional<Theme> theme{};                                    // 33
    TitleBarStyle titleBarStyle = TitleBarStyle::visible;          // 34
    std::optional<LogicalPosition> trafficLightPosition{};           // 35
    bool hiddenTitle = false;                                      // 36
    bool acceptFirstMouse = false;                                 // 37
    std::optional<std::string> tabbingIdentifier{};                  // 38
    std::optional<std::string> additionalBrowserArgs{};              // 39
    bool shadow = true;                                            // 40
    std::optional<WindowEffects> windowEffects{};                    // 41
    bool incognito = false;                                        // 42
    std::optional<std::string> parent{};                             // 43
    std::optional<url::Url> proxyUrl{};                              // 44
    bool zoomHotkeysEnabled = false;                               // 45
    bool browserExtensionsEnabled = false;                         // 46
    bool useHttpsScheme = false;                                   // 47
    // An optional bool: unset is a third state beside true and false.
    std::optional<bool> devtools{};                                  // 48
    std::optional<Color> backgroundColor{};                          // 49
    std::optional<BackgroundThrottling> backgroundThrottling{};      // 50
    bool javascriptDisabled = false;                               // 51
    bool allowLinkPreview = true;                                  // 52
    bool disableInputAccessoryView = false;                        // 53
    std::optional<std::filesystem::path> dataDirectory{};            // 54
    // Exactly 16 bytes when present.
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier{};  // 55
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::defaultStyle;  // 56
    std::optional<std::string> activityName{};                       // 57
    std::optional<std::string> createdByActivityName{};              // 58
    std::optional<std::string> requestedBySceneIdentifier{};         // 59
    bool generalAutofillEnabled = true;                            // 60

    // Compares all 61 fields in declaration order, so every member type needs its own ==.
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// ---------------------------------------------------------------------------------------------
// App, security and build sections

struct TrayIconSettings {
    // All optional text is absent by default, and menuOnLeftClick starts true.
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
    // Off by default, with an empty scope.
    bool enable = false;
    friend bool operator==(const AssetProtocolSettings&, const AssetProtocolSettings&) = default;
};

struct SecuritySection {
    std::optional<std::string> csp{};
    std::optional<std::string> devCsp{};
    bool freezePrototype = false;
    bool dangerousDisableAssetCspModification = false;
    AssetProtocolSettings assetProtocol{};
    std::optional<std::string> pattern{};
    std::vector<std::string> capabilities{};
    // Arbitrary JSON, compared by nlohmann::json equality.
    std::optional<nlohmann::json> headers{};
    friend bool operator==(const SecuritySection&, const SecuritySection&) = default;
};

struct AppSection {
    // Empty by default; each entry starts from the WindowSettings initialisers.
    std::vector<WindowSettings> windows{};
    SecuritySection security{};
    std::optional<TrayIconSettings> trayIcon{};
    bool privateApis = false;
    bool withGlobalApi = false;
    bool enableDesktopAppId = false;
    friend bool operator==(const AppSection&, const AppSection&) = default;
};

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

// ---------------------------------------------------------------------------------------------
// Bundle section

// How the installer provides the web engine: a fixed runtime folder, or an installer kind.
enum class WebEngineInstallerKind : unsigned char {
    skip = 0,
    downloadBootstrapper = 1,
    embedBootstrapper = 2,
    offlineInstaller = 3,
};
struct WebEngineInstaller {
    // A default installer is a silent download bootstrapper, which is also what a default
    // WebEngineInstallMode holds.
    WebEngineInstallerKind kind = WebEngineInstallerKind::downloadBootstrapper;
    bool silent = true;
    friend bool operator==(const WebEngineInstaller&, const WebEngineInstaller&) = default;
};
struct FixedWebEngineRuntime {
    std::filesystem::path folder{};  // relative to the program's folder unless absolute
    friend bool operator==(const FixedWebEngineRuntime&, const FixedWebEngineRuntime&) = default;
};
using WebEngineInstallMode = std::variant<WebEngineInstaller, FixedWebEngineRuntime>;

struct MsiSettings {
    std::optional<std::string> upgradeCode{};
    std::vector<std::string> languages{};
    friend bool operator==(const MsiSettings&, const MsiSettings&) = default;
};
struct NsisSettings {
    std::optional<std::string> installerIcon{};
    std::vector<std::string> languages{};
    friend bool operator==(const NsisSettings&, const NsisSettings&) = default;
};

struct WindowsPackaging {
    // Defaults to the first alternative, a default WebEngineInstaller.
    WebEngineInstallMode webEngineInstallMode = WebEngineInstaller{};
    bool timestampProtocol = false;
    // Downgrades are allowed unless the settings turn them off.
    bool allowDowngrades = true;
    std::optional<std::string> digestAlgorithm{};
    std::optional<std::string> certificateThumbprint{};
    std::optional<std::string> timestampUrl{};
    std::optional<std::string> signCommand{};
    std::optional<std::filesystem::path> webEngineFixedRuntimePath{};
    std::optional<MsiSettings> msi{};
    std::optional<NsisSettings> nsis{};
    friend bool operator==(const WindowsPackaging&, const WindowsPackaging&) = default;
};

struct DebPackaging {
    // An optional list, so an absent list and an empty one stay distinct.
    std::optional<std::vector<std::string>> depends{};
    std::optional<std::string> section{};
    std::optional<std::string> priority{};
    HashMap<std::string> files{};  // package path -> source path
    friend bool operator==(const DebPackaging&, const DebPackaging&) = default;
};
struct AppImagePackaging {
    bool bundleMediaFramework = false;
    // The same kind of map as DebPackaging::files.
    HashMap<std::string> files{};
    friend bool operator==(const AppImagePackaging&, const AppImagePackaging&) = default;
};
struct RpmPackaging {
    std::optional<std::vector<std::string>> depends{};
    // release defaults to the text 1, and epoch to 0.
    std::string release = "1";
    std::uint32_t epoch = 0;
    // std::less<> lets lookups take a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> files{};
    friend bool operator==(const RpmPackaging&, const RpmPackaging&) = default;
};
struct LinuxPackaging {
    AppImagePackaging appimage{};
    DebPackaging deb{};
    RpmPackaging rpm{};
    friend bool operator==(const LinuxPackaging&, const LinuxPackaging&) = default;
};

struct IosPackaging {
    std::optional<std::vector<std::string>> frameworks{};
    std::optional<std::string> developmentTeam{};
    // Unlike its macOS counterpart, this is a plain string, so it can never be absent.
    std::string minimumSystemVersion = "14.0";
    friend bool operator==(const IosPackaging&, const IosPackaging&) = default;
};

struct Size32 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size32&, const Size32&) = default;
};
struct Position32 {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const Position32&, const Position32&) = default;
};

struct MacosPackaging {
    std::optional<std::vector<std::string>> frameworks{};
    std::map<std::string, std::string, std::less<>> files{};
    // Engaged by default, so an absent value means it was cleared, not left unset.
    std::optional<std::string> minimumSystemVersion = "10.13";
    std::optional<std::string> exceptionDomain{};
    std::optional<std::string> signingIdentity{};
    std::optional<std::string> providerShortName{};
    std::optional<std::string> entitlements{};
    bool hardenedRuntime = true;
    // DMG layout defaults: a 660 by 400 window, the app at 180,170 and the application folder at
    // 480,170, all unsigned.
    Size32 dmgWindowSize{660, 400};
    Position32 dmgAppPosition{180, 170};
    Position32 dmgApplicationFolderPosition{480, 170};
    friend bool operator==(const MacosPackaging&, const MacosPackaging&) = default;
};

// Which package formats are built: all of them, or a chosen list.
enum class BundleTargetKind : unsigned char { all = 0, list = 1, single = 2 };
struct BundleTargets {
    // The default is all, with an empty names list; == compares kind and names together.
    BundleTargetKind kind = BundleTargetKind::all;
    std::vector<std::string> names{};
    friend bool operator==(const BundleTargets&, const BundleTargets&) = default;
};

struct BundleSection {
    // Bundling is on by default.
    bool active = true;
    BundleTargets targets{};
    bool createUpdaterArtifacts = false;
    bool useLocalToolsDir = false;
    std::optional<std::string> publisher{};
    std::optional<std::string> homepage{};
    std::optional<std::string> supportUrl{};
    std::vector<std::string> icons{};
    std::optional<std::vector<std::string>> resources{};
    std::optional<std::string> copyright{};
    std::optional<std::string> license{};
    std::optional<std::filesystem::path> licenseFile{};
    std::optional<std::string> category{};
    std::optional<std::vector<std::string>> fileAssociations{};
    std::optional<std::string> shortDescription{};
    std::optional<std::string> longDescription{};
    std::optional<std::vector<std::string>> externalBin{};
    // 24 bits unless set; iconLimit has no default value.
    std::uint32_t iconBitDepth = 24;
    std::optional<std::uint32_t> iconLimit{};
    bool iconSkipLarge = false;
    WindowsPackaging windowsPackaging{};
    LinuxPackaging linuxPackaging{};
    IosPackaging iosPackaging{};
    MacosPackaging macosPackaging{};
    friend bool operator==(const BundleSection&, const BundleSection&) = default;
};

// The platform's default packaging sub-records.
RpmPackaging default_rpm_settings();
MacosPackaging default_macos_settings();
IosPackaging default_ios_settings();

// Plugin name -> the plugin's JSON settings.
using PluginSection = HashMap<nlohmann::json>;

struct AppSettings {
    std::optional<std::string> productName{};
    std::optional<std::string> version{};
    // The only top-level string that is not optional; it starts empty.
    std::string identifier{};
    AppSection app{};
    BuildSection build{};
    BundleSection bundle{};
    // Plugin settings stay raw JSON, keyed by plugin name.
    PluginSection plugins{};
    std::optional<std::string> mainBinaryName{};
    std::optional<std::string> schema{};
    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// ---------------------------------------------------------------------------------------------
// Package details

struct PackageDetails {
    std::string name{};
    // Holds the parsed form; a compiled-in version that does not parse makes build_context fail
    // instead.
    update::SemanticVersion version{};
    // These three views own nothing: the text they point at must outlive the struct, and ==
    // compares characters, not pointers.
    std::string_view authors{};
    std::string_view description{};
    std::string_view packageName{};
    friend bool operator==(const PackageDetails&, const PackageDetails&) = default;
};

// ---------------------------------------------------------------------------------------------
// Embedded assets and the window icon (all static data)

struct AssetEntry {
    std::string_view path{};  // from the origin's root, beginning with "/"
    std::span<const std::uint8_t> compressed{};  // one brotli stream of the whole file
};

struct DisplacementPair {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// A read-only perfect-hash table from exact path bytes to an entry that carries its path.
template <class Entry>
struct PerfectHashTable {
    // Both spans view data the table does not own, so copying the table copies only the views and
    // the key.
    std::span<const DisplacementPair> displacements{};
    // A perfect hash maps any input to some slot, so the path each entry carries is what can tell
    // a hit from a miss.
    std::span<const Entry> entries{};
    std::uint64_t key = 0;
};

// One item of a content-security hash list ("'sha256-<base64>'" and the directive it completes).
struct ContentPolicyHash {
    // Script by default; the kind picks which directive the hash completes.
    enum class Kind : unsigned char { script, style } kind = Kind::script;
    // Borrowed, so the text must live at least as long as the hash item.
    std::string_view value{};
    friend bool operator==(const ContentPolicyHash&, const ContentPolicyHash&) = default;
};

struct PageHashes {
    std::string_view path{};
    // The hashes for one page, found through its path in AssetStore::pageHashes.
    std::span<const ContentPolicyHash> hashes{};
};

struct AssetStore {
    // Three views of compiled-in data, so a store is cheap to copy and to pass by value, as
    // box_assets does.
    PerfectHashTable<AssetEntry> entries{};
    // A hash list tied to no single page, kept beside the per-page table below.
    std::span<const ContentPolicyHash> globalHashes{};
    PerfectHashTable<PageHashes> pageHashes{};
};

// The store's operations, in their fixed order. The box owns nothing but itself.
class Assets {
public:
    // Virtual, so that the unique_ptr in AppContext destroys the concrete store correctly.
    virtual ~Assets() = default;
    virtual void prepare_assets(shell::ApplicationHandle& app) const = 0;
    // Returns owned bytes, or no value.
    virtual std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path) const = 0;
    // Pairs of views, path and bytes; the result owns only the vector.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const = 0;
    virtual std::vector<ContentPolicyHash> content_policy_hashes(std::string_view path) const = 0;
};

// The compiled-in store (generated at build time).
AssetStore embedded_asset_store();

// Boxes a store with its operations.
std::unique_ptr<Assets> box_assets(AssetStore store);

// Red, green, blue, alpha per pixel, rows top to bottom; borrowed from static data.
struct RgbaIcon {
    // Four bytes per pixel, so the 32 by 32 default is 4096 bytes.
    std::span<const std::uint8_t> rgba{};
    // Width and height in pixels; rgba must hold width × height × 4 bytes.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The default window icon, 32 by 32, generated from icons/32x32.png.
RgbaIcon default_window_icon();

// ---------------------------------------------------------------------------------------------
// The context

struct AppContext {
    AppSettings settings{};
    PackageDetails packageDetails{};
    std::optional<std::vector<std::uint8_t>> auxBytes{};
    std::optional<RgbaIcon> defaultWindowIcon{};
    AccessAuthority authority{};
    // The unique_ptr makes AppContext move-only: it can be moved out of a Result but never copied.
    std::unique_ptr<Assets> assets{};
    std::optional<std::vector<std::string_view>> auxList{};  // extra start-up scripts for every web view
};

// A fatal failure of build_context: the compiled-in address or version does not parse.
struct ContextFailure {
    // Carries the Error that run_context_creation hands back as the failed result.
    Error error;
};

// Builds the whole context from compiled-in data. Its only failures are fatal: it throws
// ContextFailure, which run_context_creation turns into the thread's failed result.
AppContext build_context(AssetStore assets);

// The body of the context thread: build_context, with a fatal failure reported on the
// standard error stream and handed back as the error.
Result<AppContext> run_context_creation(AssetStore assets) noexcept;

}  // namespace velmora::context
