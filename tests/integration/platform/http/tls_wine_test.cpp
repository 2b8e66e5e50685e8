// The Windows client's TLS under Wine against the loopback fixture, whose authority the
// prefix's Root store trusts: the system's chain engine judges the server on every
// connection, after the handshake and before any byte of the request, redirect hops
// included; a revoked certificate is refused, one whose revocation cannot be learned is
// not; TLS 1.0 and 1.1 are refused.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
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

// Wine's chain engine keeps the lists it fetched in the prefix, under names that stand for
// many URLs at once (ports of other runs included): the test starts without them.
void forget_fetched_revocation_lists() {
    PWSTR folder = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &folder) != S_OK) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder) / L"Microsoft" / L"CryptnetUrlCache", ignored);
    ::CoTaskMemFree(folder);
}

TEST(WindowsTls, RefusesARevokedCertificateButNotOneWhoseRevocationCannotBeLearned) {
    forget_fetched_revocation_lists();
    runtime::Runtime rt(2);
    testing::TempDir crl_folder("velmora-crl-");
    HttpsServer crl_site({.tls = false, .files = crl_folder.path()});
    // Certificates of the trusted authority that name a CRL: on the site, listing the
    // first as revoked; and at a port where nothing listens.
    const auto& pki = testing::TrustedAuthority::get().pki_dir();
    const std::string script = std::string(VELMORA_TEST_FIXTURES) + "/pki.py";
    const std::string crl_name =
        "ca-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()) + ".crl";
    const std::string crl = testing::wine::unix_path(crl_folder.path() / crl_name);
    const std::string unused = testing::wine::unix_path(crl_folder.path() / "unused.crl");
    ASSERT_EQ(testing::run_host({"/usr/bin/python3", script, testing::wine::unix_path(pki), "--with-crl",
                                 "unreachable", "http://127.0.0.1:1/ca.crl", unused}),
              0);
    ASSERT_EQ(testing::run_host({"/usr/bin/python3", script, testing::wine::unix_path(pki), "--with-crl", "revoked",
                                 crl_site.url("/" + crl_name), crl, "revoked"}),
              0);
    HttpsServer revoked(trusted({.cert = "revoked"}));
    HttpsServer unreachable(trusted({.cert = "unreachable"}));

    auto refused = fetch(rt, test_options(""), revoked.url("/status/200"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "SSL certificate problem: the certificate has been revoked");
    EXPECT_TRUE(revoked.requests().empty());
    EXPECT_EQ(crl_site.requests().size(), 1u) << "the chain engine fetched the list";

    auto fetched = fetch(rt, test_options(""), unreachable.url("/status/200"));
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fetched->status, 200);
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
