// The pure rules of the HTTP client: total length, reason phrases, proxy choice.
#include <gtest/gtest.h>

#include <map>

#include "platform/http/client.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/status.hpp"

namespace velmora::http {
namespace {

// Only an optional single plus followed by decimal digits is accepted, and leading zeros are
// allowed. Surrounding whitespace, a minus, an exponent, a hex prefix, a list, a control byte or a
// non-ASCII byte each give nullopt.
TEST(ContentLength, AcceptsOnlyAPlainUnsigned64BitDecimal) {
    struct Case {
        std::string_view value;
        std::optional<std::uint64_t> length;
    };
    // The two 20-digit rows sit on either side of the uint64 maximum. 18446744073709551615 is
    // accepted and one more is rejected, so overflow must be caught rather than wrapped.
    const Case cases[] = {
        {"12", 12},
        {"+12", 12},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"12 ", std::nullopt},
        {" 12", std::nullopt},
        {"\t12", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"12,12", std::nullopt},
        {std::string_view("1\x7f", 2), std::nullopt},
        {"1\xc3\xa9", std::nullopt},
    };
    // The value is printed in quotes so a failing row shows its exact bytes, including any stray
    // whitespace.
    for (const auto& [value, length] : cases) EXPECT_EQ(content_length_value(value), length) << '"' << value << '"';
}

// status_text gives the code, a space and the phrase. Codes without a phrase in its table, such as
// 306, 418, 299, 0 and 999 here, get the unknown marker instead.
TEST(StatusText, GivesTheRegisteredPhraseOrTheUnknownMarker) {
    struct Case {
        std::uint16_t code;
        std::string_view text;
    };
    const Case cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {204, "204 No Content"},
        {226, "226 IM Used"},
        {308, "308 Permanent Redirect"},
        {404, "404 Not Found"},
        {413, "413 Content Too Large"},
        {422, "422 Unprocessable Content"},
        {451, "451 Unavailable For Legal Reasons"},
        {511, "511 Network Authentication Required"},
        {306, "306 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {299, "299 <unknown status code>"},
        {0, "0 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
    // The boundary rows pin is_success to the range 200 through 299: both ends are in, while 199
    // and 300 are out.
    EXPECT_TRUE(is_success(200));
    EXPECT_TRUE(is_success(299));
    EXPECT_FALSE(is_success(199));
    EXPECT_FALSE(is_success(300));
}

// Builds a ProxyEnvironment from a map instead of the process environment by handing
// read_proxy_environment a lookup callback.
ProxyEnvironment environment(std::map<std::string, std::string> vars) {
    return read_proxy_environment([&vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // A name missing from the map reads as nullopt. A present empty string is passed through
        // as it is, and the rows below show the reader treats it as unset as well.
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

// For each scheme the upper-case variable is read before the lower-case one, and an empty value
// counts as unset. The scheme's own variable beats ALL_PROXY, and NO_PROXY is checked against the
// fixed host "host.example".
TEST(ProxyChoice, ReadsUpperCaseFirstAndPicksByScheme) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* scheme;
        std::string proxy;
    };
    // Once REQUEST_METHOD exists, even empty, only the http variables are dropped; ALL_PROXY and
    // HTTPS_PROXY still apply. For NO_PROXY the upper-case "other" is used and the matching
    // lower-case entry is ignored. ALL_PROXY serves neither http nor https for the ftp scheme.
    const Case cases[] = {
        {"nothing set", {}, "https", ""},
        {"https", {{"HTTPS_PROXY", "p:1"}}, "https", "p:1"},
        {"https lower", {{"https_proxy", "p:2"}}, "https", "p:2"},
        {"upper first", {{"HTTPS_PROXY", "p:1"}, {"https_proxy", "p:2"}}, "https", "p:1"},
        {"empty upper counts as unset", {{"HTTPS_PROXY", ""}, {"https_proxy", "p:2"}}, "https", "p:2"},
        {"all as fallback", {{"ALL_PROXY", "a:1"}}, "https", "a:1"},
        {"all lower", {{"all_proxy", "a:2"}}, "http", "a:2"},
        {"scheme beats all", {{"ALL_PROXY", "a:1"}, {"HTTPS_PROXY", "p:1"}}, "https", "p:1"},
        {"http not for https", {{"HTTP_PROXY", "h:1"}}, "https", ""},
        {"https not for http", {{"HTTPS_PROXY", "p:1"}}, "http", ""},
        {"http", {{"HTTP_PROXY", "h:1"}}, "http", "h:1"},
        {"http lower", {{"http_proxy", "h:2"}}, "http", "h:2"},
        {"cgi drops http", {{"HTTP_PROXY", "h:1"}, {"REQUEST_METHOD", "GET"}}, "http", ""},
        {"cgi drops lower http", {{"http_proxy", "h:2"}, {"REQUEST_METHOD", ""}}, "http", ""},
        {"cgi keeps all", {{"HTTP_PROXY", "h:1"}, {"ALL_PROXY", "a:1"}, {"REQUEST_METHOD", "GET"}}, "http", "a:1"},
        {"cgi keeps https", {{"HTTPS_PROXY", "p:1"}, {"REQUEST_METHOD", "GET"}}, "https", "p:1"},
        {"no proxy", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "host.example"}}, "https", ""},
        {"no proxy lower", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "host.example"}}, "https", ""},
        {"no proxy upper first", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "other"}, {"no_proxy", "host.example"}}, "https",
         "p:1"},
        {"other scheme", {{"ALL_PROXY", "a:1"}}, "ftp", ""},
    };
    for (const auto& c : cases) {
        // The row name is printed on failure because the rows otherwise differ only in their maps.
        EXPECT_EQ(select_proxy(environment(c.vars), c.scheme, "host.example"), c.proxy) << c.name;
    }
}

// no_proxy_matches is true when the host should be reached directly. Entries are split on commas
// or whitespace and trimmed. A name matches itself or a subdomain on a dot boundary, ignoring case
// and a trailing dot, and a leading "." or "*." is dropped.
TEST(ProxyChoice, MatchesNoProxyEntries) {
    struct Case {
        std::string_view list;
        std::string_view host;
        bool direct;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {"", "host.example", false},
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {"example.com", "EXAMPLE.COM.", true},
        {".example.com", "example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil", false},
        {"a.example, b.example", "b.example", true},
        {" a.example ,\tb.example ", "a.example", true},
        {"a.example b.example", "b.example", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.9.9.9", true},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"192.168.1.0/23", "192.168.0.7", true},
        {"192.168.1.0/24", "192.168.0.7", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"::1", "[::1]", true},
        {"[::1]", "::1", true},
        {"fe80::/10", "[fe80::1]", true},
        {"fe80::/10", "[fec0::1]", false},
        {"127.0.0.1", "[::1]", false},
        {"127.0.0.0/33", "127.0.0.1", false},
        {"127.0.0.1/x", "127.0.0.1", false},
        {"localhost", "127.0.0.1", false},
    };
    for (const auto& [list, host, direct] : cases) {
        EXPECT_EQ(no_proxy_matches(list, host), direct) << '"' << list << "\" / " << host;
    }
}

// proxy_server_for reads a proxy-server string either as one server for every scheme or as
// scheme=server pairs split by semicolons. Keys ignore letter case and whitespace is trimmed.
TEST(ProxyChoice, ReadsProxyServerInBothForms) {
    struct Case {
        std::string_view text;
        std::string_view https;
        std::string_view http;
    };
    // In the pair form the first entry for a scheme wins, an empty value gives no proxy, unknown
    // schemes are skipped, and empty segments are ignored. A bare entry without "=" ("all:3")
    // serves a scheme that has no entry of its own, so here it serves https while http keeps h:2.
    const Case cases[] = {
        {"", "", ""},
        {"proxy:8080", "proxy:8080", "proxy:8080"},
        {"  proxy:8080 ", "proxy:8080", "proxy:8080"},
        {"http://proxy:8080", "http://proxy:8080", "http://proxy:8080"},
        {"https=s:1;http=h:2", "s:1", "h:2"},
        {"HTTPS = s:1 ; Http=h:2;", "s:1", "h:2"},
        {"https=s:1", "s:1", ""},
        {"ftp=f:1;socks=k:2", "", ""},
        {"https=s:1;https=t:2", "s:1", ""},
        {"https=;http=h:2", "", "h:2"},
        {"http=h:2;all:3", "all:3", "h:2"},
        {";;https=s:1;;", "s:1", ""},
    };
    for (const auto& [text, https, http] : cases) {
        EXPECT_EQ(proxy_server_for(text, "https"), https) << '"' << text << '"';
        EXPECT_EQ(proxy_server_for(text, "http"), http) << '"' << text << '"';
    }
}

// proxy_override_matches splits on semicolons, trims, ignores case and needs the whole host to
// match. A "*" stands for any run of characters, dots included. "<local>" matches only dotless
// names, a trailing dot allowed, and not the bracketed IPv6 address.
TEST(ProxyChoice, MatchesProxyOverridePatterns) {
    struct Case {
        std::string_view list;
        std::string_view host;
        bool direct;
    };
    const Case cases[] = {
        {"", "host", false},
        {"<local>", "intranet", true},
        {"<LOCAL>", "intranet", true},
        {"<local>", "intranet.", true},
        {"<local>", "www.example.com", false},
        {"<local>", "127.0.0.1", false},
        {"<local>", "[::1]", false},
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "a.b.example.com", true},
        {"*.example.com", "example.com", false},
        {"*example.com", "badexample.com", true},
        {"EXAMPLE.com", "example.COM", true},
        {"example.com", "www.example.com", false},
        {"127.0.0.*", "127.0.0.1", true},
        {"127.*.1", "127.0.0.1", true},
        {"127.*.2", "127.0.0.1", false},
        {"10.*", "127.0.0.1", false},
        {"*", "anything", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"one.example; *.two.example ;<local>", "x.two.example", true},
        {"one.example;;<local>", "box", true},
        {"[::1]", "::1", true},
        {"::1", "[::1]", true},
    };
    for (const auto& [list, host, direct] : cases) {
        EXPECT_EQ(proxy_override_matches(list, host), direct) << '"' << list << "\" / " << host;
    }
}

// The operating system's internet settings are used only when the environment gives no variable
// for the scheme and no ALL_PROXY, and only if proxy_enable is true. NO_PROXY, when set, replaces
// the proxy_override list for the registry's proxy. The override never bypasses a proxy that came
// from the environment.
TEST(ProxyChoice, FallsBackToInternetSettingsForWhatTheEnvironmentLeavesUnset) {
    // Both schemes have their own entry, and the override covers *.corp plus every dotless host.
    const os::InternetSettings registry{.proxy_enable = true,
                                        .proxy_server = "https=reg-s:1;http=reg-h:2",
                                        .proxy_override = "*.corp;<local>"};
    os::InternetSettings disabled = registry;
    disabled.proxy_enable = false;
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        os::InternetSettings registry;
        const char* scheme;
        const char* host;
        std::string proxy;
    };
    // Tracing the bypass rows: "box.corp" goes direct through "*.corp". With HTTPS_PROXY set it
    // uses env:1 because the override is ignored. With NO_PROXY=other.example the override no
    // longer counts, so it goes through reg-s:1. The CGI row loses HTTP_PROXY and falls back to
    // reg-h:2.
    const Case cases[] = {
        {"registry for https", {}, registry, "https", "host.example", "reg-s:1"},
        {"registry for http", {}, registry, "http", "host.example", "reg-h:2"},
        {"ProxyEnable 0", {}, disabled, "https", "host.example", ""},
        {"environment first", {{"HTTPS_PROXY", "env:1"}}, registry, "https", "host.example", "env:1"},
        {"ALL_PROXY counts as set", {{"ALL_PROXY", "env:1"}}, registry, "http", "host.example", "env:1"},
        {"the other scheme's variable leaves it unset", {{"HTTP_PROXY", "env:1"}}, registry, "https", "host.example",
         "reg-s:1"},
        {"override wildcard", {}, registry, "https", "box.corp", ""},
        {"override local", {}, registry, "https", "box", ""},
        {"override only for the registry's proxy", {{"HTTPS_PROXY", "env:1"}}, registry, "https", "box.corp",
         "env:1"},
        {"NO_PROXY in place of the override", {{"NO_PROXY", "host.example"}}, registry, "https", "host.example", ""},
        {"NO_PROXY set: the override does not count", {{"NO_PROXY", "other.example"}}, registry, "https", "box.corp",
         "reg-s:1"},
        {"CGI drops only the variable", {{"HTTP_PROXY", "env:1"}, {"REQUEST_METHOD", "GET"}}, registry, "http",
         "host.example", "reg-h:2"},
        {"no entry for the scheme", {}, {.proxy_enable = true, .proxy_server = "http=reg-h:2", .proxy_override = ""}, "https",
         "host.example", ""},
        {"other scheme", {}, registry, "ftp", "host.example", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(select_proxy(environment(c.vars), c.registry, c.scheme, c.host), c.proxy) << c.name;
    }
}

// Names compare ignoring letter case and the first match in header order wins, so "1" is returned,
// not "2". A missing name tests false.
TEST(Headers, FindsTheFirstHeaderOfAnyLetterCase) {
    Headers headers{{"Content-Length", "1"}, {"content-length", "2"}};
    EXPECT_EQ(find_header(headers, "CONTENT-LENGTH"), "1");
    EXPECT_FALSE(find_header(headers, "Content-Type"));
}

}  // namespace
}  // namespace velmora::http
