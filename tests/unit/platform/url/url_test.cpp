#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/url/url.hpp"

namespace {

using velmora::url::parse_url;
using velmora::url::Url;

TEST(ParseUrl, EachFailureHasItsOwnText) {
    struct Case {
        const char* input;
        const char* text;
    };
    const Case cases[] = {
        {"index.html", "invalid URL: relative URL without a base"},
        {"", "invalid URL: relative URL without a base"},
        {"1http://a/", "invalid URL: relative URL without a base"},
        {"http//a/", "invalid URL: relative URL without a base"},
        {"http://", "invalid URL: empty host"},
        {"http://user@/", "invalid URL: empty host"},
        {"foo://:1/", "invalid URL: empty host"},
        {"http://a:65536/", "invalid URL: invalid port number"},
        {"http://a:8x/", "invalid URL: invalid port number"},
        {"http://1.2.3.256/", "invalid URL: invalid IPv4 address"},
        {"http://foo.0x/", "invalid URL: invalid IPv4 address"},
        {"http://[1::2::3]/", "invalid URL: invalid IPv6 address"},
        {"http://[::1/", "invalid URL: invalid IPv6 address"},
        {"http://a b/", "invalid URL: invalid domain character"},
        {"http://a%25b/", "invalid URL: invalid domain character"},
        {"foo://a<b/", "invalid URL: invalid domain character"},
        {"http://xn--a.b\xC3\xBC/", "invalid URL: invalid international domain name"},
        {"http://\xC2\xAD/", "invalid URL: invalid international domain name"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error().text(), c.text) << c.input;
    }
}

// What the getters of a browser cannot tell apart: absent versus empty components.
TEST(ParseUrl, AbsentAndEmptyComponentsDiffer) {
    auto opaque = parse_url("mailto:a@b");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->host);
    EXPECT_TRUE(opaque->opaque_path);
    EXPECT_EQ(opaque->path, "a@b");
    EXPECT_FALSE(opaque->is_special());

    auto file = parse_url("file:///x");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->host, std::string());
    EXPECT_FALSE(file->opaque_path);

    auto empty = parse_url("http://a/?#");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->query, std::string());
    EXPECT_EQ(empty->fragment, std::string());
    EXPECT_EQ(empty->href(), "http://a/?#");

    auto none = parse_url("http://a/");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->query);
    EXPECT_FALSE(none->fragment);
    EXPECT_FALSE(none->port);

    auto pathless = parse_url("foo://h");
    ASSERT_TRUE(pathless);
    EXPECT_EQ(pathless->path, "");
    EXPECT_FALSE(pathless->opaque_path);
}

TEST(ParseUrl, KeepsEveryComponent) {
    auto url = parse_url("HTTPS://Us%65r:p@ss@Velmora.Example:8443/a/../b/./c?x=1&y#top");
    ASSERT_TRUE(url);
    Url expected;
    expected.scheme = "https";
    expected.username = "Us%65r";
    expected.password = "p%40ss";
    expected.host = "velmora.example";
    expected.port = 8443;
    expected.path = "/b/c";
    expected.query = "x=1&y";
    expected.fragment = "top";
    EXPECT_EQ(*url, expected);
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->href(), "https://Us%65r:p%40ss@velmora.example:8443/b/c?x=1&y#top");
}

// Domain to ASCII checks the labels of a domain that holds non-ASCII, Punycode ones included;
// an all-ASCII domain is only lowercased.
TEST(ParseUrl, LowercasesAsciiDomainsWithoutCheckingTheirLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://XN--A.com/", "xn--a.com"},
        {"https://a.xn--/", "a.xn--"},
        {"http://xn--1-bicuf1d.Example/", "xn--1-bicuf1d.example"},
        {"http://xn--bcher-kva.de/", "xn--bcher-kva.de"},
        {"http://B\xC3\xBC" "cher.de/", "xn--bcher-kva.de"},
    };
    for (const auto& [input, host] : cases) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input << ": " << url.error().text();
        EXPECT_EQ(url->host, host) << input;
    }
    EXPECT_FALSE(parse_url("http://xn--a.\xC3\xA9/"));
}

TEST(ParseUrl, EncodesCaretInPathsAndTheSpaceBeforeAnOpaquePathsQueryOrFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://a/^b?^#^", "http://a/%5Eb?^#^"},
        {"foo:/^", "foo:/%5E"},
        {"sc:^ ", "sc:^"},
        {"sc:a b  ?q", "sc:a b %20?q"},
        {"sc:a \t #f", "sc:a %20#f"},
        {"sc:a ?q #f", "sc:a%20?q%20#f"},
    };
    for (const auto& [input, href] : cases) {
        auto url = parse_url(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href) << input;
    }
}

// The update endpoint's templating relies on braces being encoded in paths only.
TEST(ParseUrl, EncodesBracesInPathButNotInQuery) {
    auto url = parse_url("https://velmora.example/update/{{target}}/{{current_version}}?arch={{arch}}");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, "/update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D");
    EXPECT_EQ(url->query, "arch={{arch}}");
}

TEST(ParseUrl, TakesBytesThatAreNotText) {
    // An embedded NUL is data, not the end of the input.
    auto url = parse_url(std::string("http://a/b\0c", 12));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, "/b%00c");

    // Ill-formed UTF-8 reads as U+FFFD, one per maximal ill-formed subsequence.
    auto bytes = parse_url("http://a/\xF0\x9F\x98?\xE2\x82#\xFF\xFE");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->path, "/%EF%BF%BD");
    EXPECT_EQ(bytes->query, "%EF%BF%BD");
    EXPECT_EQ(bytes->fragment, "%EF%BF%BD%EF%BF%BD");
}

// A tab between the bytes of one character must not join them into a valid sequence.
TEST(ParseUrl, DecodesBeforeRemovingTabs) {
    auto url = parse_url("http://a/\xC3\t\xA9");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, "/%EF%BF%BD%EF%BF%BD");
}

std::string repeat(std::string_view unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

// Long domains are converted in pieces; the result must be the one of converting it whole.
TEST(ParseUrl, LongInternationalDomainsConvertLabelByLabel) {
    struct Case {
        std::string unit;
        std::string ascii;
    };
    const Case cases[] = {
        {"B\xC3\xBC" "cher.", "xn--bcher-kva."},
        {"\xCE\xA3\xCE\x91\xCE\xA3.", "xn--mxa9ab."},
        {"\xE4\xBE\x8B\xE3\x81\x88\xE3\x80\x82", "xn--r8jz45g."},
        {"a.\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.", "a.xn--9dbne9b."},
    };
    for (const auto& c : cases) {
        auto url = parse_url("http://" + repeat(c.unit, 400) + "x/");
        ASSERT_TRUE(url) << c.ascii << ": " << url.error().text();
        EXPECT_EQ(url->host, repeat(c.ascii, 400) + "x");
    }
}

// One right-to-left label anywhere makes the bidi rule bind every label of the domain.
TEST(ParseUrl, BidiRuleSpansTheWholeOfALongDomain) {
    const std::string rtl = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string many = repeat("\xC3\xA9.", 400);
    EXPECT_FALSE(parse_url("http://" + many + "1a." + rtl + "/"));
    EXPECT_FALSE(parse_url("http://" + rtl + "." + many + "1a/"));
    EXPECT_TRUE(parse_url("http://" + many + "1a/"));
    EXPECT_TRUE(parse_url("http://" + rtl + "." + many + "a1/"));
}

TEST(ParseUrl, HrefOfAPathThatStartsEmptyReadsBack) {
    auto url = parse_url("web+demo:/..//not-a-host/");
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->host);
    EXPECT_EQ(url->path, "//not-a-host/");
    EXPECT_EQ(url->href(), "web+demo:/.//not-a-host/");
    auto again = parse_url(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *url);
}

}  // namespace
