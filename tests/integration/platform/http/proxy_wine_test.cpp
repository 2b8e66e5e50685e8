// The Windows client's proxy under Wine: the proxy variables first, then the user's
// Internet Settings as the program reads them from the prefix's registry, for what the
// variables leave unset. Each row says which proxy saw the request, or that none did.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os/internet_settings.hpp"
#include "tests/fixtures/system_trust.hpp"
#include "tests/integration/platform/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch;
using http_test::test_options;
using testing::ConnectProxy;
using testing::HttpsServer;

TEST(WindowsProxy, EnvironmentFirstThenInternetSettings) {
    const auto proxy_env = http_test::proxy_environment();
    const testing::ScopedInternetSettings internet_settings;
    runtime::Runtime rt(2);
    HttpsServer server(testing::trusted({}));
    ConnectProxy proxy;
    ConnectProxy other;  // named where the environment should win: it must see nothing
    const std::wstring at_proxy = L"127.0.0.1:" + std::to_wstring(proxy.port());
    const std::wstring at_other = L"127.0.0.1:" + std::to_wstring(other.port());
    const std::wstring dead = L"127.0.0.1:1";  // refuses connections: using it fails the request

    enum class Via { direct, proxy };
    struct Registry {
        std::optional<DWORD> enable;
        std::optional<std::wstring> server;
        std::optional<std::wstring> bypass;
    };
    struct Case {
        const char* name;
        std::optional<std::string> https_proxy;  // HTTPS_PROXY
        Registry registry;
        const char* host;
        Via via;
    };
    const Case cases[] = {
        {"HTTPS_PROXY", proxy.url(), {}, "127.0.0.1", Via::proxy},
        {"ProxyServer host:port", {}, {1, at_proxy, {}}, "127.0.0.1", Via::proxy},
        {"ProxyServer scheme=host:port", {}, {1, L"http=" + dead + L";https=" + at_proxy, {}}, "127.0.0.1", Via::proxy},
        {"ProxyServer without an entry for https", {}, {1, L"http=" + at_proxy, {}}, "127.0.0.1", Via::direct},
        {"ProxyOverride wildcard", {}, {1, dead, L"example.com;127.0.0.*"}, "127.0.0.1", Via::direct},
        {"<local> for a name without a dot", {}, {1, dead, L"<local>"}, "localhost", Via::direct},
        {"<local> not for an address", {}, {1, at_proxy, L"<local>"}, "127.0.0.1", Via::proxy},
        {"ProxyEnable 0", {}, {0, dead, {}}, "127.0.0.1", Via::direct},
        {"no ProxyEnable", {}, {{}, dead, {}}, "127.0.0.1", Via::direct},
        {"the environment beats the registry", proxy.url(), {1, at_other, {}}, "127.0.0.1", Via::proxy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy_env.clear();
        if (c.https_proxy) testing::ScopedEnvironment::set("HTTPS_PROXY", c.https_proxy);
        internet_settings.set(c.registry.enable, c.registry.server, c.registry.bypass);
        const auto seen_before = std::make_pair(proxy.requests().size(), other.requests().size());
        const auto served_before = server.requests().size();

        // As the program reads them at its edge.
        http::ClientOptions options = test_options("");
        options.internet_settings = os::read_internet_settings();
        const std::string authority = std::string(c.host) + ":" + std::to_string(server.port());
        auto fetched = fetch(rt, options, "https://" + authority + "/status/200");
        ASSERT_TRUE(fetched) << fetched.error().text();
        EXPECT_EQ(fetched->status, 200);
        EXPECT_EQ(server.requests().size(), served_before + 1);

        const auto seen = proxy.requests();
        EXPECT_EQ(seen.size() - seen_before.first, c.via == Via::proxy ? 1u : 0u);
        EXPECT_EQ(other.requests().size(), seen_before.second);
        if (c.via == Via::proxy && !seen.empty()) {
            EXPECT_EQ(seen.back().method, "CONNECT");
            EXPECT_EQ(seen.back().target, authority);
        }
    }
}

}  // namespace
}  // namespace velmora
