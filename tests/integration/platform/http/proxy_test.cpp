// The proxy environment variables decide, per request, between the proxy and a
// direct connection.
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

// Each case sets its variables, fetches /status/200 from the TLS or the plain server, and checks
// whether the proxy logged exactly one request for it.
TEST(HttpProxy, FollowsTheProxyEnvironment) {
    const auto proxy_env = http_test::proxy_environment();
    runtime::Runtime rt(2);
    HttpsServer https;
    HttpsServer plain({.tls = false});
    ConnectProxy proxy;
    const std::string dead = "http://127.0.0.1:1";  // refuses connections: using it fails the request

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> env;
        bool tls;
        bool proxied;
    };
    // A row that names dead and expects no proxy passes only if the request ignored that variable;
    // "upper case first" passes only if HTTPS_PROXY won over the dead https_proxy, and the CGI
    // rows show HTTP_PROXY ignored while REQUEST_METHOD is set, with ALL_PROXY still used.
    const Case cases[] = {
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy.url()}}, true, true},
        {"https_proxy", {{"https_proxy", proxy.url()}}, true, true},
        {"upper case first", {{"HTTPS_PROXY", proxy.url()}, {"https_proxy", dead}}, true, true},
        {"ALL_PROXY", {{"ALL_PROXY", proxy.url()}}, true, true},
        {"HTTPS_PROXY over ALL_PROXY", {{"HTTPS_PROXY", proxy.url()}, {"ALL_PROXY", dead}}, true, true},
        {"HTTP_PROXY not for https", {{"HTTP_PROXY", dead}}, true, false},
        {"NO_PROXY address", {{"HTTPS_PROXY", dead}, {"NO_PROXY", "example.com, 127.0.0.1"}}, true, false},
        {"no_proxy range", {{"ALL_PROXY", dead}, {"no_proxy", "127.0.0.0/8"}}, true, false},
        {"NO_PROXY other host", {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "example.com"}}, true, true},
        {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, false, true},
        {"HTTP_PROXY under CGI", {{"HTTP_PROXY", dead}, {"REQUEST_METHOD", "GET"}}, false, false},
        {"ALL_PROXY under CGI", {{"HTTP_PROXY", dead}, {"ALL_PROXY", proxy.url()}, {"REQUEST_METHOD", "GET"}},
         false, true},
        {"none", {}, true, false},
    };
    for (const auto& c : cases) {
        // Clears what the previous case set, so each case sees only its own variables.
        proxy_env.clear();
        for (const auto& [name, value] : c.env) ::setenv(name, value.c_str(), 1);
        const HttpsServer& server = c.tls ? https : plain;
        // The proxy's log grows across cases, so the count taken before this fetch lets the check
        // look only at the new entries.
        auto before = proxy.requests().size();

        auto fetched = fetch(rt, test_options(https.ca_file().string()), server.url("/status/200"));
        proxy_env.clear();
        ASSERT_TRUE(fetched) << c.name << ": " << fetched.error().text();
        EXPECT_EQ(fetched->status, 200) << c.name;

        auto seen = proxy.requests();
        ASSERT_EQ(seen.size() - before, c.proxied ? 1u : 0u) << c.name;
        if (!c.proxied) continue;
        auto authority = "127.0.0.1:" + std::to_string(server.port());
        if (c.tls) {
            // An https request through the proxy opens a tunnel: CONNECT with host:port as the
            // target.
            EXPECT_EQ(seen.back().method, "CONNECT") << c.name;
            EXPECT_EQ(seen.back().target, authority) << c.name;
        } else {
            // A plain http request goes to the proxy as a GET whose target is the absolute URL.
            EXPECT_EQ(seen.back().method, "GET") << c.name;
            EXPECT_EQ(seen.back().target, "http://" + authority + "/status/200") << c.name;
        }
    }
}

}  // namespace
}  // namespace velmora
