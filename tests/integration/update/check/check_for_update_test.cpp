// The update check against a real HTTPS server on loopback: which endpoints are asked,
// what each request carries, and the answer the endpoint loop gives.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "update/check/check_for_update.hpp"
#include "update/check/release_manifest.hpp"

namespace velmora::update {
namespace {

using semver::parse_version;

using testing::HttpsServer;

// Offers `version` with notes, a date and artifacts under two platform keys; the descriptor test
// further down shows that the windows-x86_64 entry is the one taken (its setup.exe URL and
// "win-sig").
nlohmann::json manifest(const std::string& version) {
    return {{"version", version},
            {"notes", "Faster start"},
            {"pub_date", "2024-05-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", "https://downloads.example/velmora.AppImage"}, {"signature", "linux-sig"}}},
              {"windows-x86_64", {{"url", "https://downloads.example/velmora-setup.exe"}, {"signature", "win-sig"}}}}}};
}

// Route specs for HttpsServer: `body` gives no status key and the given text, while `status`
// answers the given code with an empty body.
nlohmann::json body(const std::string& text) { return {{"body", text}}; }
nlohmann::json status(int code) { return {{"status", code}, {"body", ""}}; }

// A TCP port on loopback that refuses connections while this lives: bound, never listening.
class RefusingPort {
public:
    // The address is value-initialised, so sin_port is 0 and bind lets the system pick a free
    // loopback port, which getsockname then reads back. listen is never called, so connections to
    // that port are refused. If any step fails, the constructor throws instead of leaving a port
    // of 0.
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        // ntohs converts the port from network to host order, so it can be written into a URL.
        port_ = ntohs(address.sin_port);
    }
    // The port refuses connections only until this close releases it.
    ~RefusingPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

// Builds clients and runs checks on a two-thread runtime of its own. Every client shares hook_, so
// a descriptor can be compared with it by pointer.
class UpdateCheck : public ::testing::Test {
protected:
    // Each endpoint string is parsed into a URL. One that cannot be parsed is reported through
    // EXPECT and left out, and the client is built from the rest. The running version is always
    // 1.0.0 and the public key is "pubkey-text".
    UpdateClient client(const std::vector<std::string>& endpoints) {
        UpdateSettings settings;
        for (const auto& endpoint : endpoints) {
            auto parsed = url::parse_url(endpoint);
            EXPECT_TRUE(parsed) << endpoint;
            if (parsed) settings.endpoints.push_back(*parsed);
        }
        settings.pubkey = "pubkey-text";
        auto made = make_update_client(settings, "Velmora", *parse_version("1.0.0"), {"/opt/velmora/velmora"}, hook_,
                                       std::filesystem::path("/opt/velmora/velmora"));
        EXPECT_TRUE(made) << made.error().text();
        return std::move(*made);
    }

    // Trusts the test server's own CA file, so its certificate verifies. block_on drives the check
    // coroutine to its end on rt_.
    CheckResult check(const HttpsServer& server, UpdateClient c) {
        const NetworkInputs trust{server.ca_file().string()};
        return runtime::block_on(rt_, check_for_update(std::move(c), trust));
    }

    // Keeps only the request paths, in the order the server logged them, so a test can see which
    // endpoints were asked and in what order.
    static std::vector<std::string> paths(const HttpsServer& server) {
        std::vector<std::string> asked;
        for (const auto& request : server.requests()) asked.push_back(request.path);
        return asked;
    }

    // The hook does nothing; it only needs an identity that the descriptor must carry through
    // unchanged.
    BeforeExitHook hook_ = std::make_shared<const std::function<void()>>([] {});
    runtime::Runtime rt_{2};
};

// /first gives each case's answer, while /second always offers 1.0.1. Whether "/second" appears in
// `asked` shows whether the loop moved on. There are three outcomes: an error (non-empty `error`),
// no update (`offered` null), or an update with that version.
TEST_F(UpdateCheck, FeedsEachEndpointsOutcomeToTheLoop) {
    const std::string notJson = "<html>not json</html>";
    // The length argument of 14 keeps the embedded NUL, which a plain C-string would stop at. That
    // is the NUL plus the 13 characters after it.
    const std::string nulAndGarbage = manifest("1.0.1").dump() + std::string("\0 not JSON {{{", 14);
    const nlohmann::json wrongShape = {{"release", "1.0.1"}};
    // Shows, through the check at the end, that the manifest reader does reject this shape. The
    // "moves on" case below therefore tests how the loop treats a rejected manifest.
    const std::string wrongShapeError = read_release_manifest(wrongShape).error().text();
    struct Case {
        const char* name;
        nlohmann::json first;  // the second endpoint always offers 1.0.1
        std::string error;     // empty: no error
        const char* offered;   // the offered version, or none
        std::vector<std::string> asked;
    };
    // 17 << 20 is 17825792, which is over the 16777216 bound, so that case fails on the announced
    // length alone. The "endless" route streams `fill` after `head` without end, so only the bound
    // on the bytes read can stop it.
    const Case cases[] = {
        {"204 ends at once", status(204), "", nullptr, {"/first"}},
        {"404 moves on", status(404), "", "1.0.1", {"/first", "/second"}},
        {"500 moves on", status(500), "", "1.0.1", {"/first", "/second"}},
        {"a body that is not JSON ends at once", body(notJson), parse_release_json(notJson).error().text(), nullptr,
         {"/first"}},
        {"a manifest followed by NUL and garbage ends at once", body(nulAndGarbage),
         parse_release_json(nulAndGarbage).error().text(), nullptr, {"/first"}},
        {"JSON of the wrong shape moves on", body(wrongShape.dump()), "", "1.0.1", {"/first", "/second"}},
        {"a body past the manifest bound ends at once",
         {{"endless", {{"head", R"({"version": "1.0.1", "notes": ")"}, {"fill", "x"}}}},
         "the update response is longer than a manifest may be (16777216 bytes)", nullptr, {"/first"}},
        {"an announced length past the bound ends at once", {{"content_length", 17 << 20}, {"body", "{}"}},
         "the update response announces 17825792 bytes, more than a manifest may have (16777216 bytes)", nullptr,
         {"/first"}},
        {"the running version is not offered", body(manifest("1.0.0").dump()), "", nullptr, {"/first"}},
        {"a newer release stops the loop", body(manifest("1.2.0").dump()), "", "1.2.0", {"/first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so `asked` holds that case's requests only.
        HttpsServer server({.routes = {{"/first", c.first}, {"/second", body(manifest("1.0.1").dump())}}});
        auto result = check(server, client({server.url("/first"), server.url("/second")}));
        if (!c.error.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().text(), c.error);
        } else {
            ASSERT_TRUE(result) << result.error().text();
            if (c.offered) {
                ASSERT_TRUE(*result);
                EXPECT_EQ((*result)->version, c.offered);
            } else {
                EXPECT_FALSE(*result);
            }
        }
        // Checked on every path. For errors that end the check at once, this proves /second was
        // never asked.
        EXPECT_EQ(paths(server), c.asked);
    }
    EXPECT_FALSE(wrongShapeError.empty());
}

// The first endpoint redirects to plain HTTP. With insecure transport off, the redirect is refused
// like a failed send and /second's 1.0.1 is offered. With it on, the plain server's 1.2.0 comes
// back.
TEST_F(UpdateCheck, ARedirectOffHttpsFailsLikeASendUnlessInsecureTransportIsAllowed) {
    HttpsServer plain({.tls = false, .routes = {{"/latest.json", body(manifest("1.2.0").dump())}}});
    HttpsServer server({.routes = {{"/second", body(manifest("1.0.1").dump())}}});
    const std::string redirected = server.url("/to?url=" + plain.url("/latest.json"));
    for (const bool insecure : {false, true}) {
        SCOPED_TRACE(insecure ? "insecure transport allowed" : "https only");
        UpdateClient c = client({redirected, server.url("/second")});
        // The flag is changed on the already built client's settings, not passed to
        // make_update_client.
        c.settings.dangerousInsecureTransportProtocol = insecure;
        // The same plain server serves both iterations, so only the requests made in this
        // iteration are counted.
        const auto before = plain.requests().size();
        auto result = check(server, std::move(c));
        ASSERT_TRUE(result) << result.error().text();
        ASSERT_TRUE(*result);
        // Refused, the first endpoint counts as a failed send and the second is asked.
        EXPECT_EQ((*result)->version, insecure ? "1.2.0" : "1.0.1");
        EXPECT_EQ(plain.requests().size() - before, insecure ? 1u : 0u);
    }
}

// Once the endpoints run out, the generic text is given only if no endpoint left an error;
// otherwise the last error is given. A 404 records none, so an unreachable endpoint followed by a
// 404 still reports the connection failure.
TEST_F(UpdateCheck, FailsWithTheLastErrorOrWithNoValidReleaseWhenTheEndpointsRunOut) {
    RefusingPort refusing;
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(refusing.port()) + "/latest.json";
    const nlohmann::json wrongShape = {{"version", "1.0.1"}};
    HttpsServer server({.routes = {{"/missing", status(404)}, {"/shape", body(wrongShape.dump())}}});
    struct Case {
        std::vector<std::string> endpoints;
        std::string error;
    };
    const Case cases[] = {
        {{server.url("/missing")}, "Could not fetch a valid release JSON from the remote"},
        {{unreachable, server.url("/missing")},
         "Failed to connect to 127.0.0.1 port " + std::to_string(refusing.port())},
        {{server.url("/shape"), server.url("/missing")}, read_release_manifest(wrongShape).error().text()},
        // A later manifest error replaces the transport error.
        {{unreachable, server.url("/shape")}, read_release_manifest(wrongShape).error().text()},
    };
    for (const auto& c : cases) {
        auto result = check(server, client(c.endpoints));
        ASSERT_FALSE(result) << c.endpoints.front();
        // The transport message may carry more text, so only its start is matched; the generic
        // message is compared in full.
        EXPECT_NE(result.error().text().find(c.error), std::string::npos) << result.error().text();
        if (c.error.starts_with("Could not")) {
            EXPECT_EQ(result.error().text(), c.error);
        }
    }
}

// One endpoint offers 1.0.1. The descriptor joins the manifest's fields, the client's settings,
// its arguments and its hook, and relaunch is set.
TEST_F(UpdateCheck, OffersANewerReleaseWithTheArtifactOfThisPlatform) {
    const auto release = manifest("1.0.1");
    HttpsServer server({.routes = {{"/latest.json", body(release.dump())}}});
    auto c = client({server.url("/latest.json")});
    auto result = check(server, std::move(c));
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_TRUE(*result);
    const UpdateDescriptor& d = **result;
    EXPECT_EQ(d.version, "1.0.1");
    EXPECT_EQ(d.currentVersion, "1.0.0");
    EXPECT_EQ(d.downloadUrl.href(), "https://downloads.example/velmora-setup.exe");
    EXPECT_EQ(d.signature, "win-sig");
    EXPECT_EQ(d.notes, "Faster start");
    EXPECT_TRUE(d.date);
    EXPECT_EQ(d.target, "windows");
    EXPECT_EQ(d.rawManifest, release);
    EXPECT_TRUE(d.headers.empty()) << "the Accept of the check is not the download's";
    EXPECT_EQ(d.settings.pubkey, "pubkey-text");
    EXPECT_EQ(d.processArgs, (std::vector<std::string>{"/opt/velmora/velmora"}));
    EXPECT_EQ(d.beforeExitHook, hook_);
    EXPECT_TRUE(d.relaunch);
}

// An empty NetworkInputs trusts only the system store. The TLS handshake fails before any HTTP
// request, so the server logs nothing.
TEST_F(UpdateCheck, TrustsOnlyTheSystemStoreInTheProduct) {
    HttpsServer server({.routes = {{"/latest.json", status(204)}}});
    auto result = runtime::block_on(rt_, check_for_update(client({server.url("/latest.json")}), NetworkInputs{}));
    ASSERT_FALSE(result) << "the test authority is not in the system store";
    EXPECT_TRUE(server.requests().empty());
}

// `done` is set only after the check has completed. While the request is still outstanding, it
// must still read false.
boost::asio::awaitable<CheckResult> check_then_mark(UpdateClient client, std::string caFile, std::atomic<bool>& done) {
    const NetworkInputs trust{std::move(caFile)};
    auto result = co_await check_for_update(std::move(client), trust);
    done = true;
    co_return result;
}

// Runs as a separate task, so it can complete only if a worker of the runtime is free.
boost::asio::awaitable<bool> read_flag(const std::atomic<bool>& flag) { co_return flag.load(); }

// With a single worker, read_flag can complete while the check waits out the server's 3 s delay
// only if the check is suspended on the network and not blocking the thread. The polling loop
// below waits at most 500 × 10 ms = 5 s for the request to be logged.
TEST(UpdateCheckThreads, WaitsOnTheNetworkWithoutHoldingItsWorker) {
    HttpsServer server({.routes = {{"/slow", {{"status", 204}, {"body", ""}, {"delay", 3}}}}});
    UpdateSettings settings;
    settings.endpoints = {*url::parse_url(server.url("/slow"))};
    auto made = make_update_client(settings, "Velmora", *parse_version("1.0.0"), {}, nullptr,
                                   std::filesystem::path("/opt/velmora/velmora"));
    ASSERT_TRUE(made);
    runtime::Runtime one(1);
    std::atomic<bool> done{false};
    auto checking = runtime::spawn(one, check_then_mark(std::move(*made), server.ca_file().string(), done));
    // Once the request is out, the only worker is free for another task.
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(runtime::block_on(one, read_flag(done)));
    // The result has three layers: join's outcome, then the CheckResult, then the optional
    // descriptor, which a 204 leaves empty.
    auto result = std::move(checking).join();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().text();
    EXPECT_FALSE(**result);
}

}  // namespace
}  // namespace velmora::update
