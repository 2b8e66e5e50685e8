// The requests of the check and of the download against a real HTTPS server on loopback:
// the Accept each step asks for unless the client's own headers name one, the product
// token, and the client's other headers. Built for Windows too, where it runs under Wine
// with the server's authority in the system store.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "tests/fixtures/request_shape.hpp"
#include "tests/fixtures/system_trust.hpp"
#include "update/check/check_for_update.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace velmora::update {
namespace {

using testing::HttpsServer;
using testing::RequestShape;

class UpdateRequests : public ::testing::Test {
protected:
    // Checks the templated address with the client's own `headers`.
    void check(const std::string& endpoint, const http::Headers& headers) {
        UpdateSettings settings;
        settings.endpoints = {url::parse_url(endpoint).value()};
        settings.pubkey = "pubkey-text";
        auto client = make_update_client(settings, "Velmora", *semver::parse_version("1.0.0"),
                                         {"/opt/velmora/velmora"}, hook_, std::filesystem::path("/opt/velmora/velmora"));
        ASSERT_TRUE(client) << client.error().text();
        client->headers = headers;
        const auto result = runtime::block_on(rt_, check_for_update(std::move(*client), trust_));
        ASSERT_TRUE(result) << result.error().text();
        EXPECT_FALSE(*result) << "the endpoint answers 204";
    }

    // Downloads a release that is not there, with the descriptor's `headers`.
    void download(const http::Headers& headers) {
        UpdateDescriptor d;
        d.version = "1.0.1";
        d.currentVersion = "1.0.0";
        d.target = "windows";
        d.downloadUrl = url::parse_url(server_.url("/status/404")).value();
        d.signature = "unused";
        d.appName = "Velmora";
        d.processArgs = {"/opt/velmora/velmora"};
        d.beforeExitHook = hook_;
        d.headers = headers;
        const HandoverFolders folders{.temp = std::filesystem::temp_directory_path(), .systemRoot = std::nullopt};
        EXPECT_FALSE(runtime::block_on(rt_, fetch_and_install_update(d, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, trust_, folders, UINT64_MAX)));
    }

    HttpsServer server_{testing::trusted({.routes = {{"/update/1.0.0/windows/latest.json", {{"status", 204}, {"body", ""}}}}})};
    const NetworkInputs trust_{testing::trusted_ca_file(server_)};
    BeforeExitHook hook_ = std::make_shared<const std::function<void()>>([] {});
    runtime::Runtime rt_{2};
};

TEST_F(UpdateRequests, EachStepAsksForItsOwnTypeUnlessTheClientNamesOne) {
    const std::string checked = "/update/1.0.0/windows/latest.json";
    const std::string templated =
        server_.origin() + "/update/{{current_version}}/{{target}}/latest.json?v={{current_version}}&a={{arch}}";
    const struct {
        const char* name;
        std::function<void()> send;
        RequestShape shape;
    } cases[] = {
        {"check at the templated address", [&] { check(templated, {}); },
         {checked + "?v=1.0.0&a=x86_64", "application/json"}},
        {"check with an Accept of the client's own, in any letter case",
         [&] { check(server_.url(checked), {{"accept", "text/plain"}, {"X-Channel", "beta"}}); },
         {checked, "text/plain", {{"X-Channel", "beta"}}}},
        {"download", [&] { download({}); }, {"/status/404", "application/octet-stream"}},
        {"download with another header", [&] { download({{"X-Channel", "beta"}}); },
         {"/status/404", "application/octet-stream", {{"X-Channel", "beta"}}}},
        {"download with an Accept of the descriptor's own", [&] { download({{"aCCEPT", "application/x-msdownload"}}); },
         {"/status/404", "application/x-msdownload"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server_.requests().size();
        c.send();
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), before + 1) << "one request, not retried";
        expect_request_shape(requests.back(), c.shape);
    }
}

}  // namespace
}  // namespace velmora::update
