/*
 * Tests the filling of endpoint placeholders: current_version, target, arch and bundle_type in
 * double braces, in the URL's path and query. The version text is percent-encoded before it is put
 * in, and the filled text is parsed again as a URL. Placeholders are filled one after another,
 * each step working on the previous step's result. The client overload takes the version from the
 * UpdateClient.
 */
#include "update/check/endpoint_template.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

using semver::parse_version;

// A parse failure is reported through EXPECT, and a default Url is returned so that the test goes
// on to its own assertion.
url::Url endpoint(const char* text) {
    auto u = url::parse_url(text);
    EXPECT_TRUE(u) << text << ": " << u.error().text();
    return u.value_or(url::Url{});
}

// Bytes below 0x20, '+', 0x7F and above become %XX in upper case, while printable ASCII, space
// included, is kept. So "1.0.0+5" becomes "1.0.0%2B5".
TEST(EncodeVersionText, EncodesControlPlusDelAndHighBytes) {
    EXPECT_EQ(encode_version_text("1.0.0"), "1.0.0");
    EXPECT_EQ(encode_version_text("1.0.0+5"), "1.0.0%2B5");
    EXPECT_EQ(encode_version_text(std::string_view("\x00\x1F !-~\x7F\x80\xFF", 9)), "%00%1F !-~%7F%80%FF");
}

TEST(TemplateEndpoint, FillsPathAndQueryPlaceholders) {
    struct Case {
        const char* endpoint;
        const char* version;
        InstallerKind kind;
        const char* expected;
    };
    // An endpoint without placeholders is unchanged, and every occurrence in both path and query
    // is filled. The none kind fills "unknown" and appImage fills "appimage". Percent-encoded
    // braces in the query match too, but unbalanced brace pairs are left alone.
    const Case cases[] = {
        {"https://velmora.example/update/desktop/latest.json", "1.0.0", InstallerKind::nsis,
         "https://velmora.example/update/desktop/latest.json"},
        {"https://velmora.example/u/{{current_version}}?v={{current_version}}", "1.0.0", InstallerKind::nsis,
         "https://velmora.example/u/1.0.0?v=1.0.0"},
        {"https://velmora.example/u/{{current_version}}?v={{current_version}}", "1.0.0+5", InstallerKind::nsis,
         "https://velmora.example/u/1.0.0%2B5?v=1.0.0%2B5"},
        {"https://velmora.example/{{target}}/{{arch}}/{{bundle_type}}/{{target}}?t={{target}}&a={{arch}}&b={{bundle_type}}",
         "2.0.0-rc.1", InstallerKind::nsis,
         "https://velmora.example/windows/x86_64/nsis/windows?t=windows&a=x86_64&b=nsis"},
        {"https://velmora.example/{{bundle_type}}?b={{bundle_type}}", "1.0.0", InstallerKind::none,
         "https://velmora.example/unknown?b=unknown"},
        {"https://velmora.example/{{bundle_type}}", "1.0.0", InstallerKind::appImage, "https://velmora.example/appimage"},
        // Already-encoded placeholders in a query are filled too; half placeholders are left alone.
        {"https://velmora.example/?v=%7B%7Bcurrent_version%7D%7D&x={{current_version}&y={target}}", "1.2.3",
         InstallerKind::msi, "https://velmora.example/?v=1.2.3&x={{current_version}&y={target}}"},
    };
    for (const auto& c : cases) {
        auto version = parse_version(c.version);
        ASSERT_TRUE(version);
        auto u = template_endpoint(endpoint(c.endpoint), *version, "windows", "x86_64", c.kind);
        ASSERT_TRUE(u) << c.endpoint << ": " << u.error().text();
        EXPECT_EQ(u->href(), c.expected) << c.endpoint;
    }
}

// Target is filled before arch, so "{{target}}" first becomes "{{arch}}" and then "x86_64".
TEST(TemplateEndpoint, ReplacesInOrderOnTheResultOfEachStep) {
    // The target's text holds the arch placeholder, which the later step then fills.
    auto u = template_endpoint(endpoint("https://velmora.example/?t={{target}}"), *parse_version("1.0.0"),
                               "{{arch}}", "x86_64", InstallerKind::nsis);
    ASSERT_TRUE(u) << u.error().text();
    EXPECT_EQ(u->href(), "https://velmora.example/?t=x86_64");
}

// The client overload fills target "windows" and arch "x86_64" without being given them, and
// encodes the '+' of the version 1.0.0+5.
TEST(TemplateEndpoint, UsesTheClientsFields) {
    UpdateClient client;
    client.currentVersion = *parse_version("1.0.0+5");
    auto u = template_endpoint(client, endpoint("https://velmora.example/{{target}}-{{arch}}?v={{current_version}}"),
                               InstallerKind::nsis);
    ASSERT_TRUE(u) << u.error().text();
    EXPECT_EQ(u->href(), "https://velmora.example/windows-x86_64?v=1.0.0%2B5");
}

// The parser keeps the host placeholder as text, and filling it with spaces gives a host the
// parser refuses. The error must equal parse_url's own error for that same text.
TEST(TemplateEndpoint, ResultThatIsNoUrlFailsWithTheParsersError) {
    const auto e = endpoint("https://{{target}}.example/");
    ASSERT_NE(e.href().find("{{target}}"), std::string::npos) << e.href();
    const auto expected = url::parse_url("https://not a host.example/");
    ASSERT_FALSE(expected);
    auto u = template_endpoint(e, *parse_version("1.0.0"), "not a host", "x86_64", InstallerKind::nsis);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), expected.error());
}

}  // namespace
}  // namespace velmora::update
