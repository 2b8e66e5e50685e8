/*
 * Builds the application context from the embedded asset store and checks each section it fills:
 * identity, the main window, build and bundle settings, the updater plugin entry, icons, assets
 * and the permission authority. site_setting derives the expected host and port from site_origin,
 * so the window and updater checks follow the deployment values. The later tests cover the seeded
 * hash maps: each build draws its seeds from a per-thread sequence, and lookup and equality ignore
 * the seed.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "context/build_context.hpp"
#include "context/window_icon.hpp"
#include "context/deployment_values.hpp"
#include "platform/url/url.hpp"
#include "update/settings/update_settings.hpp"

namespace {

using namespace velmora::context;
using namespace velmora::config;
using velmora::shell::AppContext;
using velmora::shell::RgbaIcon;
using velmora::semver::parse_version;

// Each call builds a fresh context from the embedded store.
AppContext build() { return build_context(embedded_asset_store()); }

// The site's host and port as the setting gives them ("host" or "host:port"): a port of 443,
// https's own, is left out of an address.
struct SiteSetting {
    std::string host;
    std::optional<std::uint16_t> port;
};

SiteSetting site_setting() {
    std::string setting(site_origin().substr(std::string_view("https://").size()));
    SiteSetting site;
    const auto colon = setting.rfind(':');
    // A colon with a ']' after it lies inside a bracketed IPv6 host, not before a port:
    // "host:8443" gives port 8443 and host "host", while "[::1]" keeps no port.
    if (colon != std::string::npos && setting.find(']', colon) == std::string::npos) {
        site.port = static_cast<std::uint16_t>(std::stoul(setting.substr(colon + 1)));
        if (site.port == 443) site.port.reset();
        setting.resize(colon);
    }
    // The host as an address holds it: lower case, an IPv4 address in its dotted form.
    site.host = velmora::url::parse_url("https://" + setting)->host.value_or("");
    return site;
}

TEST(BuildContext, IdentityAndPackageDetails) {
    const AppContext context = build();
    const AppSettings& s = context.settings;
    EXPECT_EQ(s.productName, "Velmora");
    // The settings hold the version as text; packageDetails below holds it parsed.
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(s.identifier, "com.velmora.desktop");
    EXPECT_FALSE(s.mainBinaryName);
    EXPECT_FALSE(s.schema);

    const PackageDetails& p = context.packageDetails;
    EXPECT_EQ(p.name, "Velmora");
    EXPECT_EQ(p.version, *parse_version("1.0.0"));
    EXPECT_TRUE(p.version.pre.empty() && p.version.build.empty());
    // The parsed 1.0.0 ranks below 1.0.1.
    EXPECT_EQ(compare_versions(p.version, *parse_version("1.0.1")), std::strong_ordering::less);
    EXPECT_EQ(p.authors, "orvane");
    EXPECT_EQ(p.description, "维莫拉桌面客户端");
    EXPECT_EQ(p.packageName, "velmora");

    EXPECT_FALSE(context.auxBytes);
    EXPECT_FALSE(context.auxList);
}

TEST(BuildContext, MainWindowIsTheDefaultRecordWithItsOwnValues) {
    const AppContext context = build();
    const AppSection& app = context.settings.app;
    ASSERT_EQ(app.windows.size(), 1u);
    const WindowSettings& window = app.windows[0];

    // Index 0 of the url variant is the external address alternative.
    ASSERT_EQ(window.url.index(), 0u) << "external address";
    const auto& address = std::get<ExternalUrl>(window.url).url;
    const SiteSetting site = site_setting();
    EXPECT_EQ(address.scheme, "https");
    EXPECT_EQ(address.host, site.host);
    // Compared with site_setting, so an explicit 443 is expected as no port.
    EXPECT_EQ(address.port, site.port);
    EXPECT_EQ(address.path, "/");
    EXPECT_FALSE(address.query);
    EXPECT_FALSE(address.fragment);

    // Every field but these six keeps the reader's default.
    WindowSettings expected;
    expected.url = ExternalUrl{address};
    expected.title = "维莫拉 · 全网影视";
    expected.width = 1280.0;
    expected.height = 820.0;
    expected.minWidth = 1024.0;
    expected.minHeight = 680.0;
    expected.center = true;
    EXPECT_EQ(window, expected);
    // These defaults are also checked by name: label "main", created at start, no data directory,
    // no browser arguments and no incognito.
    EXPECT_EQ(window.label, "main");
    EXPECT_TRUE(window.create);
    EXPECT_FALSE(window.dataDirectory);
    EXPECT_FALSE(window.additionalBrowserArgs);
    EXPECT_FALSE(window.incognito);

    // The security section is entirely default: no content policy and no capabilities.
    EXPECT_EQ(app.security, SecuritySection{});
    EXPECT_FALSE(app.security.csp);
    EXPECT_TRUE(app.security.capabilities.empty());
    EXPECT_FALSE(app.trayIcon);
    EXPECT_FALSE(app.privateApis || app.withGlobalApi || app.enableDesktopAppId);
}

TEST(BuildContext, BuildAndBundleSections) {
    const AppContext context = build();
    const BuildSection& build = context.settings.build;
    // The frontend folder is the only build setting that differs from its default.
    EXPECT_EQ(build.frontendFolder, std::filesystem::path("../dist"));
    BuildSection expectedBuild;
    expectedBuild.frontendFolder = "../dist";
    EXPECT_EQ(build, expectedBuild);

    const BundleSection& bundle = context.settings.bundle;
    EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.png"}));
    // The web engine install mode is a variant; get_if gives null when it holds anything other
    // than WebEngineInstaller.
    const auto* installer = std::get_if<WebEngineInstaller>(&bundle.windowsPackaging.webEngineInstallMode);
    ASSERT_NE(installer, nullptr) << "not a fixed runtime folder";
    // The installer kind is compared as its underlying number.
    EXPECT_EQ(int(installer->kind), 1);
    EXPECT_TRUE(installer->silent);
    EXPECT_FALSE(bundle.windowsPackaging.timestampProtocol);
    // Windows packages allow downgrades and set no timestamp protocol.
    EXPECT_TRUE(bundle.windowsPackaging.allowDowngrades);

    const LinuxPackaging& lin = bundle.linuxPackaging;
    EXPECT_EQ(lin.rpm.release, "1");
    EXPECT_EQ(lin.rpm.epoch, 0u);
    EXPECT_TRUE(lin.deb.files.empty() && lin.appimage.files.empty() && lin.rpm.files.empty());
    EXPECT_FALSE(lin.appimage.bundleMediaFramework);

    EXPECT_EQ(bundle.iosPackaging.minimumSystemVersion, "14.0");
    const MacosPackaging& macos = bundle.macosPackaging;
    EXPECT_EQ(macos.minimumSystemVersion, "10.13");
    EXPECT_EQ(macos.dmgWindowSize, (Size32{660, 400}));
    EXPECT_EQ(macos.dmgAppPosition, (Position32{180, 170}));
    EXPECT_EQ(macos.dmgApplicationFolderPosition, (Position32{480, 170}));
    EXPECT_TRUE(macos.hardenedRuntime);
    EXPECT_TRUE(macos.files.empty());

    EXPECT_EQ(bundle.iconBitDepth, 24u);
    EXPECT_FALSE(bundle.iconLimit);
    EXPECT_EQ(bundle.targets.kind, BundleTargetKind::all);
    EXPECT_TRUE(bundle.active);
    EXPECT_FALSE(bundle.createUpdaterArtifacts || bundle.useLocalToolsDir || bundle.iconSkipLarge);
}

TEST(BuildContext, UpdaterEntryReadsAsTheUpdateSettings) {
    const AppContext context = build();
    const PluginSection& plugins = context.settings.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    // plugins is a seeded HashMap; find takes a string_view key.
    const auto it = plugins.find(std::string_view("updater"));
    ASSERT_NE(it, plugins.end());
    const nlohmann::json& updater = it->second;
    ASSERT_TRUE(updater.is_object());
    // The updater object has exactly two keys, and endpoints is one of them.
    EXPECT_EQ(updater.size(), 2u);
    const std::string endpoint = std::string(site_origin()) + "/update/desktop/latest.json";
    EXPECT_EQ(updater["endpoints"], nlohmann::json::array({endpoint}));

    // Parsing the entry with read_update_settings turns the endpoint text into a URL whose parts
    // are checked below.
    auto settings = velmora::update::read_update_settings(updater);
    ASSERT_TRUE(settings) << settings.error().text();
    ASSERT_EQ(settings->endpoints.size(), 1u);
    const SiteSetting site = site_setting();
    EXPECT_EQ(settings->endpoints[0].scheme, "https");
    EXPECT_EQ(settings->endpoints[0].host, site.host);
    EXPECT_EQ(settings->endpoints[0].port, site.port);
    EXPECT_EQ(settings->endpoints[0].path, "/update/desktop/latest.json");
    EXPECT_FALSE(settings->endpoints[0].query);
    EXPECT_FALSE(settings->dangerousInsecureTransportProtocol || settings->dangerousAcceptInvalidCerts ||
                 settings->dangerousAcceptInvalidHostnames);
    EXPECT_FALSE(settings->windows);

    // The key: base64 of a comment line and a base64 line of "Ed", an 8-byte id and 32 key bytes.
    ASSERT_EQ(settings->pubkey.size(), 152u);
    // Decoded base64 is shorter than its text, so 152 bytes is room enough.
    std::string file(152, '\0');
    size_t fileLength = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), settings->pubkey.data(),
                                settings->pubkey.size(), nullptr, &fileLength, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    // Keeps only the bytes actually decoded.
    file.resize(fileLength);
    const auto newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    // The key line follows the first newline; the comment line before it is skipped.
    std::string line = file.substr(newline + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    unsigned char key[64];
    size_t keyLength = 0;
    ASSERT_EQ(sodium_base642bin(key, sizeof key, line.data(), line.size(), nullptr, &keyLength, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // 42 bytes = 2 for "Ed" + 8 for the id + 32 key bytes.
    EXPECT_EQ(keyLength, 42u);
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
}

TEST(BuildContext, IconAssetsAndAuthority) {
    const AppContext context = build();
    ASSERT_TRUE(context.defaultWindowIcon);
    EXPECT_EQ(context.defaultWindowIcon->width, 32u);
    EXPECT_EQ(context.defaultWindowIcon->height, 32u);
    // 32 x 32 pixels x 4 bytes = 4096.
    EXPECT_EQ(context.defaultWindowIcon->rgba.size(), 4096u);

    ASSERT_TRUE(context.assets);
    const auto page = context.assets->read_asset("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(context.assets->list_assets().size(), 1u);

    const auto& catalog = context.authority.catalog();
    // The catalog is ordered by key: 11 entries from "core" to "updater".
    ASSERT_EQ(catalog.size(), 11u);
    EXPECT_EQ(catalog.begin()->first, "core");
    EXPECT_EQ(catalog.rbegin()->first, "updater");
    // No grants or scopes are set, and local app commands are not checked.
    EXPECT_TRUE(context.authority.allowed_grants().empty());
    EXPECT_TRUE(context.authority.denied_grants().empty());
    EXPECT_TRUE(context.authority.command_scopes().empty());
    EXPECT_TRUE(context.authority.global_scopes().empty());
    EXPECT_FALSE(context.authority.check_local_app_commands());
}

// Two builds differ only in the seeds of their hash maps.
TEST(BuildContext, TwoBuildsAreEqualApartFromHashSeeds) {
    const AppContext a = build();
    const AppContext b = build();
    EXPECT_EQ(a.settings, b.settings);
    EXPECT_EQ(a.packageDetails, b.packageDetails);
    EXPECT_EQ(a.authority, b.authority);
    // Both builds point at the same pixel bytes and the same compressed asset, not per-build
    // copies.
    EXPECT_EQ(a.defaultWindowIcon->rgba.data(), b.defaultWindowIcon->rgba.data());
    const auto listA = a.assets->list_assets(), listB = b.assets->list_assets();
    ASSERT_EQ(listA.size(), listB.size());
    EXPECT_EQ(listA[0].first, listB[0].first);
    EXPECT_EQ(listA[0].second.data(), listB[0].second.data());
    // The plugin maps of the two builds carry different seeds.
    EXPECT_NE(a.settings.plugins.seed(), b.settings.plugins.seed());
}

TEST(BuildContext, MapsTakeConsecutiveSeedsOfTheThread) {
    const AppContext context = build();
    const HashSeed deb = context.settings.bundle.linuxPackaging.deb.files.seed();
    const HashSeed appimage = context.settings.bundle.linuxPackaging.appimage.files.seed();
    const HashSeed plugins = context.settings.plugins.seed();
    // The three maps draw k0 values n, n+1 and n+2 from the thread in this order and share k1, so
    // the next seed drawn gets n+3.
    EXPECT_EQ(appimage.k0, deb.k0 + 1);
    EXPECT_EQ(plugins.k0, deb.k0 + 2);
    EXPECT_EQ(appimage.k1, deb.k1);
    EXPECT_EQ(plugins.k1, deb.k1);
    EXPECT_EQ(new_hash_seed().k0, deb.k0 + 3);
}

TEST(HashSeed, EachThreadDrawsItsOwnKeys) {
    const HashSeed here = new_hash_seed();
    HashSeed there;
    std::thread([&] { there = new_hash_seed(); }).join();
    // k1 is drawn per thread, so a seed drawn on another thread differs.
    EXPECT_NE(here.k1, there.k1);
    EXPECT_NE(here, there);
}

TEST(HashMap, LookupAndEqualityIgnoreTheSeed) {
    HashMap<int> a(HashSeed{1, 2});
    HashMap<int> b(HashSeed{3, 4});
    for (int i = 0; i < 100; ++i) {
        a.emplace("key" + std::to_string(i), i);
        b.emplace("key" + std::to_string(99 - i), 99 - i);
    }
    // Equal despite different seeds and reversed insertion order.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.at("key42"), 42);
    EXPECT_NE(a.find(std::string_view("key7")), a.end());
    // operator[] on an existing key changes its value, which breaks equality.
    b["key5"] = -1;
    EXPECT_NE(a, b);
    const SeededHash h12{HashSeed{1, 2}}, h13{HashSeed{1, 3}};
    // The seed does change the hash: the same string under keys that differ only in k1 hashes
    // differently.
    EXPECT_NE(h12("velmora"), h13("velmora"));
}

TEST(RunContextCreation, ReturnsTheBuiltContext) {
    // The successful path must write nothing to stderr.
    testing::internal::CaptureStderr();
    auto context = run_context_creation(embedded_asset_store());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->settings.identifier, "com.velmora.desktop");
    // The context may move to another thread and be released there.
    std::thread([c = std::move(*context)]() mutable { AppContext moved = std::move(c); }).join();
}

}  // namespace
