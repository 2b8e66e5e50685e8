// The bundle section: how the application is packaged for each system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/config/hash_map.hpp"

namespace velmora::config {

// How the installer provides the web engine: a fixed runtime folder, or an installer kind.
enum class WebEngineInstallerKind : unsigned char {
    skip = 0,
    downloadBootstrapper = 1,
    embedBootstrapper = 2,
    offlineInstaller = 3,
};
// A default installer uses downloadBootstrapper and runs silently.
struct WebEngineInstaller {
    WebEngineInstallerKind kind = WebEngineInstallerKind::downloadBootstrapper;
    bool silent = true;
    friend bool operator==(const WebEngineInstaller&, const WebEngineInstaller&) = default;
};
struct FixedWebEngineRuntime {
    std::filesystem::path folder{};  // relative to the program's folder unless absolute
    friend bool operator==(const FixedWebEngineRuntime&, const FixedWebEngineRuntime&) = default;
};
using WebEngineInstallMode = std::variant<WebEngineInstaller, FixedWebEngineRuntime>;

// languages is an ordered list, so the same languages in another order make two settings unequal.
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
    // The variant defaults to its first alternative, the installer above, so a default record
    // names no runtime folder.
    WebEngineInstallMode webEngineInstallMode = WebEngineInstaller{};
    bool timestampProtocol = false;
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

// depends is optional, so an unset list and an empty one are different values and compare unequal.
struct DebPackaging {
    std::optional<std::vector<std::string>> depends{};
    std::optional<std::string> section{};
    std::optional<std::string> priority{};
    HashMap<std::string> files{};  // package path -> source path
    friend bool operator==(const DebPackaging&, const DebPackaging&) = default;
};
struct AppImagePackaging {
    bool bundleMediaFramework = false;
    // Same package path -> source path shape as deb's files; each map draws its own seed, which
    // equality ignores.
    HashMap<std::string> files{};
    friend bool operator==(const AppImagePackaging&, const AppImagePackaging&) = default;
};
struct RpmPackaging {
    std::optional<std::vector<std::string>> depends{};
    // release "1" and epoch 0 are also the values default_rpm_settings writes out, so both give
    // equal records.
    std::string release = "1";
    std::uint32_t epoch = 0;
    // rpm and macOS files use an ordered map with a transparent comparator, so they iterate by key
    // and can be looked up by string_view without building a string.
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
    // Required here with default "14.0", while the macOS minimum is optional, defaulting to
    // "10.13" but able to be unset.
    std::string minimumSystemVersion = "14.0";
    friend bool operator==(const IosPackaging&, const IosPackaging&) = default;
};

// Unsigned 32-bit sizes and positions for the DMG layout fields below; negative values cannot be
// held.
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
    std::optional<std::string> minimumSystemVersion = "10.13";
    std::optional<std::string> exceptionDomain{};
    std::optional<std::string> signingIdentity{};
    std::optional<std::string> providerShortName{};
    std::optional<std::string> entitlements{};
    bool hardenedRuntime = true;
    // DMG layout defaults: width 660 and height 400, with dmgAppPosition at (180, 170) and
    // dmgApplicationFolderPosition at (480, 170).
    Size32 dmgWindowSize{660, 400};
    Position32 dmgAppPosition{180, 170};
    Position32 dmgApplicationFolderPosition{480, 170};
    friend bool operator==(const MacosPackaging&, const MacosPackaging&) = default;
};

// Which package formats are built: all of them, or a chosen list.
enum class BundleTargetKind : unsigned char { all = 0, list = 1, single = 2 };
// The default is kind all with an empty names list; equality compares both, so two records of kind
// all still differ when their names lists differ.
struct BundleTargets {
    BundleTargetKind kind = BundleTargetKind::all;
    std::vector<std::string> names{};
    friend bool operator==(const BundleTargets&, const BundleTargets&) = default;
};

// active and targets start as true and kind all; the per-system packaging records at the end start
// from their own member defaults.
struct BundleSection {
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
    // iconBitDepth starts at 24, while iconLimit starts unset and iconSkipLarge false.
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
// Like default_rpm_settings, which lists release "1", epoch 0 and no depends or files, these
// return records equal to their types' value-initialised defaults.
MacosPackaging default_macos_settings();
IosPackaging default_ios_settings();

}  // namespace velmora::config
