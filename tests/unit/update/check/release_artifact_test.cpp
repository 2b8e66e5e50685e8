/*
 * Tests how the updater names its installer kind and uses it to pick a download from a release
 * manifest. installer_kind_from_marker turns a recorded marker into a kind. release_platform_keys
 * turns target, arch and kind into lookup keys in order of preference. select_release_artifact
 * tries those keys against a manifest read by the local manifest() helper. The cases pin both the
 * chosen URL and signature and the exact error text when no key matches.
 */
#include "update/check/release_artifact.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

// Reads a manifest from JSON text for the selection tests. A manifest that fails to read is
// reported as a test failure and replaced by a default-constructed one, so the calling test still
// runs.
ReleaseManifest manifest(const char* text) {
    auto m = read_release_manifest(nlohmann::json::parse(text));
    // gtest evaluates the streamed message only when the check fails, so error() is read only for
    // a failed result.
    EXPECT_TRUE(m) << text << ": " << m.error().text();
    return m.value_or(ReleaseManifest{});
}

TEST(InstallerKind, ThisBuildRecordsNsis) {
    // In this test build the recorded bundle kind is nsis, and its name is the lowercase form.
    EXPECT_EQ(installed_bundle_kind(), InstallerKind::nsis);
    EXPECT_EQ(installer_kind_name(installed_bundle_kind()), "nsis");
}

// A marker is the fixed prefix, a colon and an exact three-letter uppercase code. Lowercase,
// unknown, shorter or longer codes, another separator and empty text all give none, whose name is
// empty.
TEST(InstallerKind, MarkerMustMatchAPackagedFormWhole) {
    struct Case {
        std::string_view marker;
        InstallerKind kind;
        std::string_view name;
    };
    // The view with explicit length 30 keeps its NUL byte: 27 bytes of prefix and colon, then
    // "NS", then NUL. That is the same length as a valid marker, so the case checks that the third
    // code character is compared and not treated as an end.
    const Case cases[] = {
        {"__VELMORA_INSTALLER_KIND__:DEB", InstallerKind::deb, "deb"},
        {"__VELMORA_INSTALLER_KIND__:RPM", InstallerKind::rpm, "rpm"},
        {"__VELMORA_INSTALLER_KIND__:APP", InstallerKind::appImage, "appimage"},
        {"__VELMORA_INSTALLER_KIND__:MSI", InstallerKind::msi, "msi"},
        {"__VELMORA_INSTALLER_KIND__:NSS", InstallerKind::nsis, "nsis"},
        {"__VELMORA_INSTALLER_KIND__:nss", InstallerKind::none, ""},
        {"__VELMORA_INSTALLER_KIND__:XYZ", InstallerKind::none, ""},
        {"__VELMORA_INSTALLER_KIND__:NS", InstallerKind::none, ""},
        {"__VELMORA_INSTALLER_KIND__:NSSS", InstallerKind::none, ""},
        {"__VELMORA_INSTALLER_KIND__-NSS", InstallerKind::none, ""},
        {std::string_view("__VELMORA_INSTALLER_KIND__:NS\0", 30), InstallerKind::none, ""},
        {"", InstallerKind::none, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer_kind_from_marker(c.marker), c.kind) << c.marker;
        EXPECT_EQ(installer_kind_name(installer_kind_from_marker(c.marker)), c.name) << c.marker;
    }
}

// With a recorded kind, the kind-specific key comes first and the plain target-arch key second;
// with none, only the plain key is returned.
TEST(ReleasePlatformKeys, InstallerSuffixFirstWhenRecorded) {
    EXPECT_EQ(release_platform_keys("windows", "x86_64", InstallerKind::nsis),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(release_platform_keys("linux", "aarch64", InstallerKind::deb),
              (std::vector<std::string>{"linux-aarch64-deb", "linux-aarch64"}));
    EXPECT_EQ(release_platform_keys("windows", "x86_64", InstallerKind::none),
              (std::vector<std::string>{"windows-x86_64"}));
}

TEST(SelectReleaseArtifact, PicksTheFirstKeyTheManifestAnswers) {
    // The error lists the keys tried, in the order tried, as a bracketed list.
    const char* not_found =
        "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
        "response `platforms` object";
    struct Case {
        const char* manifest;
        InstallerKind kind;
        const char* url;  // or the error
        bool ok;
    };
    // The cases show that key order inside the manifest does not matter and that a key for another
    // installer kind is never used. Keys are case-sensitive. An empty platforms map still counts
    // as present, so the top-level url is not consulted then.
    const Case cases[] = {
        {R"({"version": "1.0.1", "platforms": {
                "windows-x86_64": {"url": "https://dl.example/plain.exe", "signature": "s"},
                "windows-x86_64-nsis": {"url": "https://dl.example/nsis.exe", "signature": "s"}}})",
         InstallerKind::nsis, "https://dl.example/nsis.exe", true},
        {R"({"version": "1.0.1", "platforms": {
                "windows-x86_64": {"url": "https://dl.example/plain.exe", "signature": "s"},
                "windows-x86_64-msi": {"url": "https://dl.example/x.msi", "signature": "s"}}})",
         InstallerKind::nsis, "https://dl.example/plain.exe", true},
        {R"({"version": "1.0.1", "platforms": {
                "windows-x86_64": {"url": "https://dl.example/plain.exe", "signature": "s"},
                "windows-x86_64-nsis": {"url": "https://dl.example/nsis.exe", "signature": "s"}}})",
         InstallerKind::none, "https://dl.example/plain.exe", true},
        {R"({"version": "1.0.0", "platforms": {
                "windows-x86_64-msi": {"url": "https://dl.example/x.msi", "signature": "s"}}})",
         InstallerKind::nsis, not_found, false},
        {R"({"version": "1.0.1", "platforms": {
                "Windows-x86_64": {"url": "https://dl.example/x.exe", "signature": "s"}}})",
         InstallerKind::nsis, not_found, false},
        {R"({"version": "1.0.1", "platforms": {}, "url": "https://dl.example/top.exe", "signature": "s"})",
         InstallerKind::nsis, not_found, false},
        {R"({"version": "1.0.1", "platforms": {}})", InstallerKind::none,
         "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object", false},
        // The single-file form answers every key.
        {R"({"version": "1.0.1", "url": "https://dl.example/top.exe", "signature": "s"})", InstallerKind::nsis,
         "https://dl.example/top.exe", true},
    };
    for (const auto& c : cases) {
        // Each case rebuilds its manifest from text, so no case depends on another.
        auto a = select_release_artifact("windows", "x86_64", manifest(c.manifest), c.kind);
        if (c.ok) {
            // ASSERT ends the whole test at the first failing case, which also keeps a->url from
            // being read on an error result.
            ASSERT_TRUE(a) << c.manifest << ": " << a.error().text();
            EXPECT_EQ(a->url.href(), c.url) << c.manifest;
        } else {
            ASSERT_FALSE(a) << c.manifest;
            EXPECT_EQ(a.error().text(), c.url) << c.manifest;
        }
    }
}

// This overload takes an UpdateClient in place of target and arch. The test checks that the
// signature returned comes from the same platform entry as the chosen URL: the nsis entry, not the
// plain one.
TEST(SelectReleaseArtifact, TakesTheSignatureWithTheUrl) {
    auto a = select_release_artifact(UpdateClient{}, manifest(R"({"version": "1.0.1", "platforms": {
        "windows-x86_64": {"url": "https://dl.example/plain.exe", "signature": "plain-sig"},
        "windows-x86_64-nsis": {"url": "https://dl.example/nsis.exe", "signature": "nsis-sig"}}})"),
                                      InstallerKind::nsis);
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->signature, "nsis-sig");
}

}  // namespace
}  // namespace velmora::update
