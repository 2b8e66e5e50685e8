/*
 * Tests how the update response becomes a ReleaseManifest. Raw bytes become JSON through
 * parse_release_json, or through a ManifestBody that collects the body in chunks under a size
 * bound. read_release_manifest then checks fields and types and returns either a manifest or an
 * error in fixed wording. A manifest has a version, optional notes and publication date, and
 * either a map of per-platform artifacts or a single top-level url and signature.
 */
#include "update/check/manifest_body.hpp"
#include "update/check/release_manifest.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

using nlohmann::json;

// Uses nlohmann's own parser, which throws on malformed text, so only well-formed JSON goes
// through this helper. Malformed bodies are tested through parse_release_json instead.
Result<ReleaseManifest> read(const char* text) { return read_release_manifest(json::parse(text)); }

// A leading v on the version is dropped, and pub_date may use a space separator yet is written
// back with T. Keys inside an artifact may come in any order. Unknown fields at either level are
// skipped whatever their type. A top-level url and signature are accepted alongside the map.
TEST(ReadReleaseManifest, PlatformMapForm) {
    auto m = read(R"({
        "version": "v1.0.1", "notes": "Fixes", "pub_date": "2024-05-01 10:00:00+02:00",
        "url": "https://top.example/ignored", "signature": "top",
        "platforms": {
            "windows-x86_64": {"url": "https://dl.example/a.exe", "signature": "sig-a", "extra": 1},
            "linux-x86_64": {"signature": "sig-b", "url": "https://dl.example/b.AppImage"}
        },
        "unknown": [1, {"x": null}]
    })");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(to_string(m->version), "1.0.1");
    EXPECT_EQ(m->notes, "Fixes");
    ASSERT_TRUE(m->pubDate);
    EXPECT_EQ(to_rfc3339(*m->pubDate), "2024-05-01T10:00:00+02:00");
    ASSERT_TRUE(m->platforms);
    // Both entries are kept, each under its own platform key.
    ASSERT_EQ(m->platforms->size(), 2u);
    const auto& a = m->platforms->at("windows-x86_64");
    EXPECT_EQ(a.url.href(), "https://dl.example/a.exe");
    EXPECT_EQ(a.signature, "sig-a");
    EXPECT_EQ(m->platforms->at("linux-x86_64").signature, "sig-b");
}

// name is read as the version field. null reads as absent for notes, pub_date and platforms. With
// no platforms map, the top-level url and signature must be present. Prerelease and build parts
// survive in the canonical text.
TEST(ReadReleaseManifest, SingleFileFormAndNulls) {
    auto m = read(R"({"name": "2.0.0-beta.1+7", "notes": null, "pub_date": null, "platforms": null,
                      "url": "https://dl.example/v2/setup.exe", "signature": "sig"})");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(to_string(m->version), "2.0.0-beta.1+7");
    EXPECT_FALSE(m->notes);
    EXPECT_FALSE(m->pubDate);
    EXPECT_FALSE(m->platforms);
    ASSERT_TRUE(m->url);
    EXPECT_EQ(m->url->href(), "https://dl.example/v2/setup.exe");
    EXPECT_EQ(m->signature, "sig");
}

// A JSON key that appears twice keeps its last value. That differs from version and name both
// appearing, which is refused as a duplicate field. parse_release_json reads the body here, and
// its result is what read_release_manifest sees.
TEST(ReadReleaseManifest, RepeatedKeyKeepsItsLastValue) {
    auto value = parse_release_json(R"({"version": "9.9.9", "version": "1.2.3", "url": "https://a.example/", "signature": "s"})");
    ASSERT_TRUE(value) << value.error().text();
    auto m = read_release_manifest(*value);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(to_string(m->version), "1.2.3");
}

// read_release_version strips any number of leading lowercase v, so "vv1.0.1" reads as 1.0.1. An
// uppercase V or a leading space is passed on to the version parser and refused, and "v" alone
// leaves an empty string. Non-string JSON is refused, naming the value's type.
TEST(ReadReleaseManifest, ReadsEveryVersionForm) {
    struct Case {
        const char* json;
        const char* version;  // canonical text, or the error
        bool ok;
    };
    const Case cases[] = {
        {R"("1.0.1")", "1.0.1", true},
        {R"("v1.0.1")", "1.0.1", true},
        {R"("vv1.0.1")", "1.0.1", true},
        {R"("V1.0.1")", "unexpected character 'V' while parsing major version number", false},
        {R"("vV1.0.1")", "unexpected character 'V' while parsing major version number", false},
        {R"("v")", "empty string, expected a semantic version", false},
        {R"(" 1.0.1")", "unexpected character ' ' while parsing major version number", false},
        {R"(5)", "invalid type: integer `5`, expected a string", false},
        {R"(null)", "invalid type: null, expected a string", false},
    };
    for (const auto& c : cases) {
        auto v = read_release_version(json::parse(c.json));
        if (c.ok) {
            ASSERT_TRUE(v) << c.json << ": " << v.error().text();
            EXPECT_EQ(to_string(*v), c.version) << c.json;
        } else {
            ASSERT_FALSE(v) << c.json;
            EXPECT_EQ(v.error().text(), c.version) << c.json;
        }
    }
}

TEST(ReadReleaseManifest, ReportsEveryFault) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Keys match case-sensitively, so "Version" leaves version missing. version and name together
    // are a duplicate even with equal values. A pub_date error wraps the parse_rfc3339 text after
    // a fixed prefix. An empty artifact reports url before signature. In the single-file form, a
    // null url or signature counts as not set. A wrongly typed platforms value is reported before
    // any missing top-level url.
    const Case cases[] = {
        // Shape and types.
        {R"([])", "invalid type: sequence, expected struct ReleaseManifest"},
        {R"("1.0.0")", "invalid type: string \"1.0.0\", expected struct ReleaseManifest"},
        {R"(null)", "invalid type: null, expected struct ReleaseManifest"},
        {R"({"version": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"version": -5})", "invalid type: integer `-5`, expected a string"},
        {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected a string"},
        {R"({"version": true})", "invalid type: boolean `true`, expected a string"},
        {R"({"version": ["1.0.0"]})", "invalid type: sequence, expected a string"},
        {R"({"version": {}})", "invalid type: map, expected a string"},
        {R"({"version": "1.0.0", "notes": 7, "url": "https://a.example/", "signature": "s"})",
         "invalid type: integer `7`, expected a string"},
        {R"({"version": "1.0.0", "pub_date": false, "url": "https://a.example/", "signature": "s"})",
         "invalid type: boolean `false`, expected a string"},
        {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map"},
        {R"({"version": "1.0.0", "platforms": {"windows-x86_64": "https://a.example/"}})",
         "invalid type: string \"https://a.example/\", expected struct PlatformArtifact"},
        {R"({"version": "1.0.0", "platforms": "a\u0001\u007f"})",
         "invalid type: string \"a\\u{1}\\u{7f}\", expected a map"},
        {R"({"version": "1.0.0", "url": 1, "signature": "s"})", "invalid type: integer `1`, expected a string"},
        {R"({"version": "1.0.0", "url": "https://a.example/", "signature": 2})",
         "invalid type: integer `2`, expected a string"},
        // Version.
        {R"({})", "missing field `version`"},
        {R"({"url": "https://a.example/", "signature": "s"})", "missing field `version`"},
        {R"({"version": "1.0.0", "name": "1.0.0", "url": "https://a.example/", "signature": "s"})",
         "duplicate field `version`"},
        {R"({"version": "V1.0.1", "url": "https://a.example/", "signature": "s"})",
         "unexpected character 'V' while parsing major version number"},
        {R"({"version": "1.0", "url": "https://a.example/", "signature": "s"})",
         "unexpected end of input after minor version number"},
        {R"({"Version": "1.0.0", "url": "https://a.example/", "signature": "s"})", "missing field `version`"},
        // Publication date.
        {R"({"version": "1.0.0", "pub_date": "2024-05-01T10:00Z", "url": "https://a.example/", "signature": "s"})",
         "invalid value for `pub_date`: input contains invalid characters"},
        {R"({"version": "1.0.0", "pub_date": "2024-02-30T10:00:00Z", "url": "https://a.example/", "signature": "s"})",
         "invalid value for `pub_date`: input is out of range"},
        {R"({"version": "1.0.0", "pub_date": "2024-05-01", "url": "https://a.example/", "signature": "s"})",
         "invalid value for `pub_date`: premature end of input"},
        {R"({"version": "1.0.0", "pub_date": "2024-05-01T10:00:00Z+", "url": "https://a.example/", "signature": "s"})",
         "invalid value for `pub_date`: trailing input"},
        // Platform artifacts.
        {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"signature": "s"}}})", "missing field `url`"},
        {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "https://a.example/"}}})",
         "missing field `signature`"},
        {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {}}})", "missing field `url`"},
        {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": null, "signature": "s"}}})",
         "invalid type: null, expected a string"},
        // Single-file form.
        {R"({"version": "1.0.0"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "platforms": null, "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://a.example/"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://a.example/", "signature": null})",
         "the `signature` field was not set on the updater response"},
    };
    for (const auto& c : cases) {
        auto m = read(c.json);
        ASSERT_FALSE(m) << c.json;
        EXPECT_EQ(m.error().text(), c.error) << c.json;
    }
}

TEST(ReadReleaseManifest, UrlErrorsAreTheUrlParsers) {
    // The expected error is whatever url::parse_url gives for the same text, so the test follows
    // that parser's wording instead of fixing it here.
    const auto relative = url::parse_url("/relative");
    ASSERT_FALSE(relative);
    for (const char* text : {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "/relative", "signature": "s"}}})",
                             R"({"version": "1.0.0", "url": "/relative", "signature": "s"})",
                             // Read by its type even where the platform map makes it unused.
                             R"({"version": "1.0.0", "url": "/relative", "platforms": {}})"}) {
        auto m = read(text);
        ASSERT_FALSE(m) << text;
        // The whole error is compared, not only its text, so the URL parser's error reaches the
        // caller unchanged.
        EXPECT_EQ(m.error(), relative.error()) << text;
    }
}

// Each body must fail with the fixed prefix: empty text, HTML, a cut-off object, text after the
// value, a non-UTF-8 byte inside a string, and NUL bytes after, inside or beside the value. The s
// suffix keeps embedded NULs within each string's length.
TEST(ParseReleaseJson, RefusesWhatIsNotJson) {
    using namespace std::string_literals;
    for (const std::string& body : {""s, "<html>not found</html>"s, "{\"version\": \"1.0.0\""s, "{} trailing"s, "\"\xFF\""s,
                                    "{\"version\": \"1.0.0\"}\0 not JSON {{{"s, "{\"version\":\0\"1.0.0\"}"s,
                                    "{\"version\": \"1.0\0.0\"}"s, "{}\0"s}) {
        auto value = parse_release_json(body);
        ASSERT_FALSE(value) << body;
        EXPECT_TRUE(value.error().text().starts_with("error decoding response body: ")) << value.error().text();
    }
}

}  // namespace
}  // namespace velmora::update

namespace velmora::update {
namespace {

// The notes are 3 << 20 = 3145728 bytes, and the body is fed in 100000-byte chunks, so values span
// chunk boundaries. The result must equal one parse_release_json over the same bytes.
TEST(ManifestBody, ReadsTheBodyByItsWholeLengthAsItArrivedInChunks) {
    const std::string notes(3 << 20, 'n');
    const std::string text = R"({"version": "1.0.1", "notes": ")" + notes + R"(", "url": "https://a.example/", "signature": "s"})";
    // The second tail is 14 bytes, a NUL followed by non-JSON text. With it, parsing must fail and
    // report the NUL's offset, which equals the length of the JSON text before it.
    for (const std::string& tail : {std::string(), std::string("\0 not JSON {{{", 14)}) {
        ManifestBody body;
        const std::string sent = text + tail;
        for (std::size_t at = 0; at < sent.size(); at += 100000)
            ASSERT_TRUE(body.append(std::string_view(sent).substr(at, 100000)));
        EXPECT_EQ(body.size(), sent.size());
        auto parsed = body.parse();
        // parse() leaves the body empty, whether it succeeded or failed.
        EXPECT_EQ(body.size(), 0u);
        auto expected = parse_release_json(sent);
        ASSERT_EQ(parsed.has_value(), tail.empty());
        if (parsed) {
            EXPECT_EQ(*parsed, *expected);
            EXPECT_EQ(parsed->at("notes"), notes);
        } else {
            EXPECT_EQ(parsed.error(), expected.error());
            EXPECT_EQ(parsed.error().text(),
                      "error decoding response body: NUL byte at offset " + std::to_string(text.size()) +
                          ", after the JSON value");
        }
    }
}

// expect() checks an announced length before any bytes arrive. No length at all passes, and so
// does exactly manifest_size_limit. One byte more is refused, with both numbers in the error text.
TEST(ManifestBody, RefusesABodyPastItsBoundAsSoonAsItIsPassedOrAnnounced) {
    const std::string limit = std::to_string(manifest_size_limit);
    ManifestBody announced;
    EXPECT_TRUE(announced.expect(std::nullopt));
    EXPECT_TRUE(announced.expect(manifest_size_limit));
    const auto over = announced.expect(manifest_size_limit + 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text(), "the update response announces " + std::to_string(manifest_size_limit + 1) +
                                       " bytes, more than a manifest may have (" + limit + " bytes)");

    // Exactly the bound is a manifest still; a byte more is not, and the bytes so far stay.
    const std::string head = R"({"version": "1.0.1", "url": "https://a.example/", "signature": "s", "notes": ")";
    // The two bytes subtracted are the closing quote and brace, so whole is exactly
    // manifest_size_limit bytes. It is appended in 1 MiB chunks.
    const std::string whole = head + std::string(manifest_size_limit - head.size() - 2, 'n') + "\"}";
    ManifestBody body;
    for (std::size_t at = 0; at < whole.size(); at += 1 << 20) ASSERT_TRUE(body.append(std::string_view(whole).substr(at, 1 << 20)));
    EXPECT_EQ(body.size(), manifest_size_limit);
    // Appending nothing at the bound still succeeds; only a byte past it fails.
    EXPECT_TRUE(body.append(""));
    const auto past = body.append(" ");
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().text(), "the update response is longer than a manifest may be (" + limit + " bytes)");
    EXPECT_EQ(body.size(), manifest_size_limit);
    // After the refused append, the body still holds the complete manifest, so it parses.
    const auto value = body.parse();
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->at("version"), "1.0.1");
}

}  // namespace
}  // namespace velmora::update
