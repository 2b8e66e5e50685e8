// Redirects are followed hop by hop: each hop goes through the proxy that the
// environment names for its own scheme and host, carries the request's headers,
// and may leave https only when the client allows it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/fixtures/https_fixture.hpp"
#include "tests/integration/platform/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch;
using http_test::test_options;
using testing::ConnectProxy;
using testing::HttpsServer;

// What one proxy was asked, in order: "CONNECT host:port" or "GET absolute-url".
std::vector<std::string> asked(const ConnectProxy& proxy, std::size_t from) {
    std::vector<std::string> lines;
    auto requests = proxy.requests();
    for (std::size_t i = from; i < requests.size(); ++i) lines.push_back(requests[i].method + " " + requests[i].target);
    return lines;
}

// The https fixture is reached by address in `ip` and by name in `name` on the same port, so
// NO_PROXY can exempt one spelling of the host and not the other, while `plain` serves the http
// hop without TLS.
TEST(HttpRedirect, EachHopTakesTheProxyOfItsOwnSchemeAndHost) {
    const auto proxy_env = http_test::proxy_environment();
    runtime::Runtime rt(2);
    HttpsServer https;
    HttpsServer plain({.tls = false});
    // p1 is named as HTTPS_PROXY in every case, and p2 as HTTP_PROXY or ALL_PROXY only where a
    // case wants the http hop proxied; a case where p2 stays silent shows that hop went direct.
    ConnectProxy p1;
    ConnectProxy p2;
    const std::string a = std::to_string(https.port());
    const std::string ip = "https://127.0.0.1:" + a, name = "https://localhost:" + a;
    const std::string http_target = plain.url("/status/200");

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        std::string url;
        bool allow_insecure;
        std::vector<std::string> p1;  // what each proxy was asked
        std::vector<std::string> p2;
        std::string final_url;        // empty: refused
    };
    const Case cases[] = {
        {"NO_PROXY holds the first host only",
         {{"HTTPS_PROXY", p1.url()}, {"NO_PROXY", "127.0.0.1"}},
         ip + "/to?url=" + name + "/status/200", false,
         {"CONNECT localhost:" + a}, {}, name + "/status/200"},
        {"NO_PROXY holds the second host only",
         {{"HTTPS_PROXY", p1.url()}, {"NO_PROXY", "localhost"}},
         name + "/to?url=" + ip + "/status/200", false,
         {"CONNECT 127.0.0.1:" + a}, {}, ip + "/status/200"},
        {"https to http through HTTP_PROXY",
         {{"HTTPS_PROXY", p1.url()}, {"HTTP_PROXY", p2.url()}},
         ip + "/to?url=" + http_target, true,
         {"CONNECT 127.0.0.1:" + a}, {"GET " + http_target}, http_target},
        {"https to http with HTTPS_PROXY only: the http hop goes direct",
         {{"HTTPS_PROXY", p1.url()}},
         ip + "/to?url=" + http_target, true,
         {"CONNECT 127.0.0.1:" + a}, {}, http_target},
        {"https to http through ALL_PROXY",
         {{"HTTPS_PROXY", p1.url()}, {"ALL_PROXY", p2.url()}},
         ip + "/to?url=" + http_target, true,
         {"CONNECT 127.0.0.1:" + a}, {"GET " + http_target}, http_target},
        {"https to http refused",
         {{"HTTPS_PROXY", p1.url()}, {"HTTP_PROXY", p2.url()}},
         ip + "/to?url=" + http_target, false,
         {"CONNECT 127.0.0.1:" + a}, {}, ""},
    };
    for (const auto& c : cases) {
        // Clearing before setting keeps a variable from an earlier case out of this one; the
        // "HTTPS_PROXY only" case depends on HTTP_PROXY from the case before it being gone, so its
        // http hop has no proxy.
        proxy_env.clear();
        for (const auto& [variable, value] : c.env) ::setenv(variable, value.c_str(), 1);
        // The proxies and servers live across all cases and keep every request, so counts are
        // taken here and only what comes after them is compared.
        const auto p1_before = p1.requests().size(), p2_before = p2.requests().size();
        const auto https_before = https.requests().size(), plain_before = plain.requests().size();

        auto options = test_options(https.ca_file().string());
        // This flag matters only on an https-to-http hop; the first two cases stay on https, and
        // the last case is the same redirect with it off.
        options.allow_insecure_redirects = c.allow_insecure;
        // The case name rides in X-Carried so each hop's log entry can be checked for the header
        // it got from the request.
        auto fetched = fetch(rt, options, c.url, {{"X-Carried", c.name}});
        // Cleared again so no proxy variable from the last case outlives the loop.
        proxy_env.clear();

        EXPECT_EQ(asked(p1, p1_before), c.p1) << c.name;
        EXPECT_EQ(asked(p2, p2_before), c.p2) << c.name;
        const bool to_http = c.final_url.starts_with("http:");
        // A refused redirect must return the exact refusal text, and the plain server's count must
        // stay where it was, so no request reached the http target.
        if (c.final_url.empty()) {
            ASSERT_FALSE(fetched) << c.name;
            EXPECT_EQ(fetched.error().text(), "refused to follow a redirect from https to http: " + http_target);
            EXPECT_EQ(plain.requests().size(), plain_before) << c.name;
            continue;
        }
        ASSERT_TRUE(fetched) << c.name << ": " << fetched.error().text();
        EXPECT_EQ(fetched->status, 200) << c.name;
        EXPECT_EQ(fetched->body(), "status 200") << c.name;
        EXPECT_EQ(fetched->url, c.final_url) << c.name;

        // Both hops reached their servers, each with the request's own header.
        std::vector<testing::LoggedRequest> hops;
        // In the https-only cases both hops land on this one server, because ip and name share its
        // port; in the http cases it has only the first hop and the plain server has the second.
        // Either way `hops` should hold exactly two.
        auto on_https = https.requests();
        hops.insert(hops.end(), on_https.begin() + static_cast<std::ptrdiff_t>(https_before), on_https.end());
        if (to_http) {
            auto on_plain = plain.requests();
            hops.insert(hops.end(), on_plain.begin() + static_cast<std::ptrdiff_t>(plain_before), on_plain.end());
        }
        ASSERT_EQ(hops.size(), 2u) << c.name;
        for (const auto& hop : hops) EXPECT_EQ(hop.header("X-Carried"), c.name) << hop.path;
    }
}

}  // namespace
}  // namespace velmora
