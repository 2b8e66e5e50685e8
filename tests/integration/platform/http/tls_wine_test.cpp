// The Windows client's TLS under Wine against the loopback fixture, whose authority the
// prefix's Root store trusts: the system's chain engine judges the server on every
// connection, after the handshake and before any byte of the request, redirect hops
// included; TLS 1.0 and 1.1 are refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/system_trust.hpp"
#include "tests/integration/platform/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch;
using http_test::test_options;
using testing::HttpsServer;
using testing::trusted;

TEST(WindowsTls, TakesTheTrustedChainAndRefusesOthersBeforeTheRequestLine) {
    runtime::Runtime rt(2);
    HttpsServer valid(trusted({}));
    HttpsServer wrong_host(trusted({.cert = "wrong-host"}));
    HttpsServer expired(trusted({.cert = "expired"}));
    HttpsServer unknown_authority;  // a PKI of its own, in no store
    const std::string port = std::to_string(valid.port());

    struct Case {
        const char* name;
        const HttpsServer& server;
        std::string url;
        const char* refusal;  // nullptr: fetched
    };
    const Case cases[] = {
        {"address", valid, valid.url("/status/200"), nullptr},
        {"name", valid, "https://localhost:" + port + "/status/200", nullptr},
        {"authority in no store", unknown_authority, unknown_authority.url("/status/200"),
         "SSL certificate problem: the certificate was not issued by a trusted authority"},
        {"another host's certificate", wrong_host, wrong_host.url("/status/200"),
         "SSL certificate problem: the certificate does not name 127.0.0.1"},
        {"expired", expired, expired.url("/status/200"),
         "SSL certificate problem: the certificate has expired or is not valid yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = c.server.requests().size();
        auto fetched = fetch(rt, test_options(""), c.url);
        if (!c.refusal) {
            ASSERT_TRUE(fetched) << fetched.error().text();
            EXPECT_EQ(fetched->status, 200);
            EXPECT_EQ(c.server.requests().size(), before + 1);
            continue;
        }
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().text(), c.refusal);
        EXPECT_EQ(c.server.requests().size(), before) << "no request line reached the server";
    }
}

TEST(WindowsTls, JudgesEveryRedirectHop) {
    runtime::Runtime rt(2);
    HttpsServer unknown_authority;
    HttpsServer valid(trusted({.routes = {{"/away", {{"status", 302}, {"headers", {{"Location", unknown_authority.url("/status/200")}}}}}}}));

    auto fetched = fetch(rt, test_options(""), valid.url("/away"));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().text(), "SSL certificate problem: the certificate was not issued by a trusted authority");
    EXPECT_EQ(valid.requests().size(), 1u);
    EXPECT_TRUE(unknown_authority.requests().empty());
}

TEST(WindowsTls, RefusesServersOfRetiredVersions) {
    runtime::Runtime rt(2);
    for (const char* version : {"TLSv1", "TLSv1_1"}) {
        SCOPED_TRACE(version);
        HttpsServer legacy(trusted({.tls_version = version}));
        auto fetched = fetch(rt, test_options(""), legacy.url("/status/200"));
        ASSERT_FALSE(fetched);
        // Refused in the handshake: its certificate, valid for the address, is never judged.
        EXPECT_EQ(fetched.error().text().find("SSL certificate problem"), std::string::npos) << fetched.error().text();
        EXPECT_TRUE(legacy.requests().empty());
    }
}

}  // namespace
}  // namespace velmora
