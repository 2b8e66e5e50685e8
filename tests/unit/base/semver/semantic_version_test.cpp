/*
 * Checks that parse_version splits a version into its numbers, pre-release and build parts, and
 * that it rejects malformed text with one exact message per fault. It also checks that to_string
 * prints back the parsed text. The ordering tests parse lists that must rank strictly ascending,
 * then check compare_versions and is_newer_version on every ordered pair, including each version
 * against itself.
 */
#include "base/semver/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::semver {
namespace {

TEST(ParseVersion, ReadsEveryPart) {
    // The build part may itself hold hyphens and dots, and the pre-release ends at the first '+'.
    auto v = parse_version("2.0.0-beta.1+7.x-y");
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->major, 2u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_EQ(v->pre, "beta.1");
    EXPECT_EQ(v->build, "7.x-y");

    // 2^64 - 1 is the largest value a 64-bit number holds; one more is rejected in
    // RejectsMalformedText.
    auto max = parse_version("18446744073709551615.0.0");
    ASSERT_TRUE(max) << max.error().text();
    EXPECT_EQ(max->major, 18446744073709551615u);
}

TEST(ParseVersion, CanonicalTextRoundTrips) {
    // Build metadata keeps leading zeros ("007") and identifiers may be or contain hyphens, so
    // printing gives the exact text back.
    for (const char* text : {"1.0.0", "0.0.0", "1.2.3-0", "2.0.0-beta.1+7", "1.0.0+007", "1.0.0-x-y.z--", "10.20.30-rc.1.a0"}) {
        auto v = parse_version(text);
        ASSERT_TRUE(v) << text << ": " << v.error().text();
        EXPECT_EQ(to_string(*v), text);
    }
}

TEST(ParseVersion, RejectsMalformedText) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages name where parsing stopped: "1.0" ends after the minor number, while "1.0." ends
    // inside the patch number; a byte outside printable ASCII is shown as a \x escape of that
    // byte.
    const Case cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1", "unexpected end of input after major version number"},
        {"1.0", "unexpected end of input after minor version number"},
        {"1.0.", "unexpected end of input while parsing patch version number"},
        {"v1.0.0", "unexpected character 'v' while parsing major version number"},
        {" 1.0.0", "unexpected character ' ' while parsing major version number"},
        {"1.0.0 ", "unexpected character ' ' after patch version number"},
        {"1.0.0.0", "unexpected character '.' after patch version number"},
        {"01.0.0", "invalid leading zero in major version number"},
        {"1.00.0", "invalid leading zero in minor version number"},
        {"1.0.00", "invalid leading zero in patch version number"},
        {"18446744073709551616.0.0", "value of major version number exceeds the 64-bit maximum"},
        {"1.99999999999999999999.0", "value of minor version number exceeds the 64-bit maximum"},
        {"1.0.0-", "unexpected end of input while parsing pre-release identifier"},
        {"1.0.0-01", "invalid leading zero in pre-release identifier"},
        {"1.0.0-a..b", "empty identifier segment in pre-release identifier"},
        {"1.0.0-a.", "unexpected end of input while parsing pre-release identifier"},
        {"1.0.0-a_b", "unexpected character '_' after pre-release identifier"},
        {"1.0.0-\xC3\xA9", "unexpected character '\\xC3' while parsing pre-release identifier"},
        {"1.0.0+", "unexpected end of input while parsing build metadata"},
        {"1.0.0+a..b", "empty identifier segment in build metadata"},
        {"1.0.0+a+b", "unexpected character '+' after build metadata"},
        {"1.0.0+\x01", "unexpected character '\\x01' while parsing build metadata"},
        {"-1.0.0", "unexpected character '-' while parsing major version number"},
    };
    for (const auto& c : cases) {
        auto v = parse_version(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.error) << c.text;
    }
}

// Each entry ranks strictly above the one before it.
void expect_ascending(const std::vector<std::string>& texts) {
    // An ASSERT failure here returns only from this helper, so the calling test goes on to its
    // next list.
    std::vector<SemanticVersion> versions;
    for (const auto& t : texts) {
        auto v = parse_version(t);
        ASSERT_TRUE(v) << t << ": " << v.error().text();
        versions.push_back(*v);
    }
    for (std::size_t i = 0; i < versions.size(); ++i)
        for (std::size_t j = 0; j < versions.size(); ++j) {
            // i <=> j is the expected order: with three entries, versions[0] against versions[2]
            // must give less, and each against itself equal.
            EXPECT_EQ(compare_versions(versions[i], versions[j]), i <=> j) << texts[i] << " vs " << texts[j];
            // Newer means strictly greater, so an entry against itself gives false.
            EXPECT_EQ(is_newer_version(versions[i], versions[j]), i > j) << texts[i] << " vs " << texts[j];
        }
}

TEST(VersionOrder, PreReleasePrecedence) {
    expect_ascending({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                      "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
    // Core numbers compare by value, not text: 1.10.0 ranks above 1.1.0.
    expect_ascending({"0.9.99", "1.0.0", "1.0.1", "1.1.0", "1.10.0", "2.0.0", "18446744073709551615.0.0"});
    // Numeric identifiers compare by value however long; all-digit ranks below alphanumeric.
    expect_ascending({"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999999", "1.0.0-0a", "1.0.0-A", "1.0.0-a"});
}

TEST(VersionOrder, BuildMetadataBreaksTies) {
    // Build metadata ranks after everything else. No build ranks lowest, and numeric identifiers
    // compare by value, with the longer spelling higher ("10" below "0010"). Numeric ranks below
    // alphanumeric, and a longer identifier list ranks above its prefix ("a" below "a.1").
    expect_ascending({"1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+001", "1.0.0+2", "1.0.0+10",
                      "1.0.0+0010", "1.0.0+a", "1.0.0+a.1", "1.0.0+a.b", "1.0.0+b", "1.0.1-rc.1", "1.0.1"});
    expect_ascending({"1.0.0-rc.1", "1.0.0-rc.1+1", "1.0.0"});
    // The build tie-break never overrides pre-release precedence.
    expect_ascending({"1.0.0-rc.1+zzz", "1.0.0"});
}

TEST(VersionOrder, RunningVersionAgainstReleases) {
    // Each literal here parses, so the results are dereferenced unchecked.
    auto running = *parse_version("1.0.0");
    EXPECT_FALSE(is_newer_version(*parse_version("1.0.0"), running));
    EXPECT_TRUE(is_newer_version(*parse_version("1.0.1"), running));
    // A build of the running version counts as newer, while a pre-release of it does not.
    EXPECT_TRUE(is_newer_version(*parse_version("1.0.0+1"), running));
    EXPECT_FALSE(is_newer_version(*parse_version("1.0.0-rc.1"), running));
    EXPECT_FALSE(is_newer_version(*parse_version("0.99.99"), running));
}

}  // namespace
}  // namespace velmora::semver
