// GET against a real HTTPS server on loopback: what is sent, status and headers,
// redirects, certificate checks and how the body arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/fixtures/https_fixture.hpp"
#include "tests/fixtures/request_shape.hpp"
#include "tests/integration/platform/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch;
using http_test::test_options;
using testing::HttpsServer;

class HttpRequest : public ::testing::Test {
protected:
    // One server serves the whole suite, so its request log holds every earlier test's requests;
    // tests read back() or compare counts instead of the full log.
    static void SetUpTestSuite() {
        // Each /cl/ route sends the same twelve-byte body with a different Content-Length value;
        // the nullptr entry is the route the length test expects to report no length.
        server_ = new HttpsServer({.routes = {
            {"/cl/plain", {{"body", "hello world!"}, {"content_length", "12"}}},
            {"/cl/plus", {{"body", "hello world!"}, {"content_length", "+12"}}},
            {"/cl/empty", {{"body", "hello world!"}, {"content_length", ""}}},
            {"/cl/blank", {{"body", "hello world!"}, {"content_length", "12 "}}},
            {"/cl/exponent", {{"body", "hello world!"}, {"content_length", "1e3"}}},
            {"/cl/huge", {{"body", "hello world!"}, {"content_length", "18446744073709551616"}}},
            {"/cl/none", {{"body", "hello world!"}, {"content_length", nullptr}}},
        }});
    }
    static void TearDownTestSuite() { delete server_; }

    // The fixture's CA file is passed explicitly; TrustsOnlyTheSystemStoreByDefault shows the
    // fetch fails without it.
    http::ClientOptions options() const { return test_options(server_->ca_file().string()); }
    static HttpsServer* server_;
    runtime::Runtime rt_{2};
};
HttpsServer* HttpRequest::server_ = nullptr;

TEST_F(HttpRequest, SendsTheCallersAcceptAndUserAgentOverHttp11WithoutEncoding) {
    // The caller sets Accept and an extra header; expect_request_shape is given the path with its
    // query, the expected Accept and the extra headers to find on the logged request.
    auto fetched = fetch(rt_, options(), server_->url("/echo?a=1"), {{"Accept", "application/json"}, {"X-Extra", "1"}});
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fetched->status, 200);

    auto requests = server_->requests();
    // back() is taken to be the request this fetch just sent.
    ASSERT_FALSE(requests.empty());
    expect_request_shape(requests.back(), {"/echo?a=1", "application/json", {{"X-Extra", "1"}}});
}

TEST_F(HttpRequest, KeepsTheDefaultAcceptWhenTheCallerGivesNone) {
    ASSERT_TRUE(fetch(rt_, options(), server_->url("/echo")));
    EXPECT_EQ(server_->requests().back().header("Accept"), "*/*");
}

TEST_F(HttpRequest, ReportsStatusReasonAndHeadersOfTheResponse) {
    struct Case {
        std::uint16_t code;
        const char* text;
    };
    // 299 has no reason phrase of its own, so status_text must give the "<unknown status code>"
    // form; the other three use their standard phrases.
    for (auto [code, text] : {Case{204, "204 No Content"}, Case{404, "404 Not Found"}, Case{503, "503 Service Unavailable"},
                              Case{299, "299 <unknown status code>"}}) {
        auto fetched = fetch(rt_, options(), server_->url("/status/" + std::to_string(code)));
        ASSERT_TRUE(fetched) << fetched.error().text();
        EXPECT_EQ(fetched->status, code);
        EXPECT_EQ(http::status_text(fetched->status), text);
        EXPECT_EQ(http::find_header(fetched->headers, "server"), "VelmoraTest/1.0");
    }
}

TEST_F(HttpRequest, FollowsTenRedirectsAndRefusesTheEleventhAndLoops) {
    // /redirect/10 needs ten hops to reach /redirect/0, which answers "redirected", so ten hops
    // are allowed; /redirect/11 needs eleven, and /loop never ends, so both must stop at the same
    // limit.
    auto ten = fetch(rt_, options(), server_->url("/redirect/10"));
    ASSERT_TRUE(ten) << ten.error().text();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body(), "redirected");
    EXPECT_EQ(ten->url, server_->url("/redirect/0"));

    for (const char* path : {"/redirect/11", "/loop"}) {
        auto refused = fetch(rt_, options(), server_->url(path));
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error().text().find("Maximum (10) redirects followed"), std::string::npos)
            << refused.error().text();
    }
}

TEST_F(HttpRequest, DeliversChunksOneByOneAsTheyArrive) {
    struct Case {
        const char* path;
        std::optional<std::uint64_t> length;
    };
    // Both routes send three four-byte chunks 0.2 s apart, so each arrives as its own piece; the
    // chunked route gives no total, while /slow announces 3 × 4 = 12.
    for (auto [path, length] : {Case{"/chunked?count=3&size=4&delay=0.2", std::nullopt},
                                Case{"/slow?count=3&size=4&delay=0.2", 12}}) {
        auto fetched = fetch(rt_, options(), server_->url(path));
        ASSERT_TRUE(fetched) << fetched.error().text();
        EXPECT_EQ(fetched->chunks, (std::vector<std::string>{"aaaa", "bbbb", "cccc"})) << path;
        EXPECT_EQ(fetched->length, length) << path;
    }
}

TEST_F(HttpRequest, TakesTheTotalLengthFromContentLength) {
    // What reaches the rule is the header value without its surrounding blanks.
    struct Case {
        const char* path;
        bool ok;
        std::optional<std::uint64_t> length;
        const char* body;
    };
    // Traced against the rule: "+12" and "12 " both give 12; 18446744073709551616 is one past the
    // largest 64-bit value, so no length is taken and the body is read until the connection ends.
    const Case cases[] = {
        {"/cl/plain", true, 12, "hello world!"},
        {"/cl/plus", true, 12, "hello world!"},
        {"/cl/blank", true, 12, "hello world!"},
        {"/cl/none", true, std::nullopt, "hello world!"},
        {"/cl/huge", true, std::nullopt, "hello world!"},  // read to the end of the connection
        {"/cl/exponent", true, std::nullopt, "h"},         // curl takes the leading digit
        {"/cl/empty", false, std::nullopt, ""},            // curl refuses the response
    };
    for (const auto& c : cases) {
        auto fetched = fetch(rt_, options(), server_->url(c.path));
        // The error text is printed only when the fetch failed, because error() holds nothing on
        // success.
        ASSERT_EQ(fetched.has_value(), c.ok) << c.path << ": " << (fetched ? "" : fetched.error().text());
        if (!c.ok) continue;
        EXPECT_EQ(fetched->length, c.length) << c.path;
        EXPECT_EQ(fetched->body(), c.body) << c.path;
    }
}

TEST_F(HttpRequest, FailsWithTheClientsTextWhenTheBodyIsCutShort) {
    // The server promises 100 bytes and sends 40, so the client's text must report the 100 − 40 =
    // 60 bytes still owed.
    auto fetched = fetch(rt_, options(), server_->url("/cut?length=100&send=40"));
    ASSERT_FALSE(fetched);
    EXPECT_NE(fetched.error().text().find("60 bytes remaining"), std::string::npos) << fetched.error().text();
}

TEST_F(HttpRequest, ResolvesHostNamesWithoutBlocking) {
    // Using localhost instead of the address makes this fetch go through name resolution.
    auto fetched = fetch(rt_, options(), "https://localhost:" + std::to_string(server_->port()) + "/status/200");
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fetched->status, 200);
}

TEST_F(HttpRequest, ReportsConnectionFailuresWithTheClientsText) {
    // Nothing is expected to listen on loopback port 1, so the connect fails and the client's own
    // wording is passed through.
    auto fetched = fetch(rt_, options(), "https://127.0.0.1:1/");
    ASSERT_FALSE(fetched);
    EXPECT_NE(fetched.error().text().find("Failed to connect to 127.0.0.1 port 1"), std::string::npos)
        << fetched.error().text();
}

TEST_F(HttpRequest, RefusesOtherSchemesAndHeaderInjection) {
    // The file scheme is refused, as is an Accept value with CR LF in it; the log check then
    // covers every request the shared server has seen, so none carried the injected line.
    EXPECT_FALSE(fetch(rt_, options(), "file:///etc/passwd"));
    EXPECT_FALSE(fetch(rt_, options(), server_->url("/echo"), {{"Accept", "a\r\nX-Injected: 1"}}));
    auto requests = server_->requests();
    for (const auto& request : requests) EXPECT_FALSE(request.header("X-Injected"));
}

boost::asio::awaitable<Result<std::string>> drop_then_fetch(http::Client client, std::string slow, std::string quick) {
    {
        http::Request request{std::move(slow), {}};
        auto sent = co_await http::get(client, request);
        if (!sent) co_return std::unexpected(sent.error());
    }  // dropped unread: its transfer ends here, the client goes on
    http::Request request{std::move(quick), {}};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(sent.error());
    // The body is read twice on purpose: the first read gives the text, and the second must fail.
    // Joining the two gives one string that the test compares exactly.
    auto first = co_await http::read_body_text(*sent);
    if (!first) co_return first;
    auto second = co_await http::read_body_text(*sent);
    if (second) co_return fail("the body was read twice");
    co_return *first + " / " + second.error().text();
}

TEST_F(HttpRequest, DropsUnreadResponsesAndReadsABodyOnce) {
    auto client = http::make_client(options());
    ASSERT_TRUE(client);
    auto start = std::chrono::steady_clock::now();
    auto outcome = runtime::block_on(rt_, drop_then_fetch(*client, server_->url("/slow?count=50&size=1000&delay=0.1"),
                                                          server_->url("/status/200")));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(*outcome, "status 200 / the response body was already read");
    // Draining /slow would take 50 chunks × 0.1 s = 5 s, so finishing in under 4 s shows the
    // dropped response did not hold up the next request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// `read` is what read_body returned for the large response, `chunks` is how many chunks the sink
// saw, and `next` is the quick response's body text.
struct Refused {
    Result<void> read;
    std::size_t chunks = 0;
    Result<std::string> next;
};

// Reads `large` with a sink that refuses its `stop_at`th chunk (or throws the allocation
// failure there), then `quick` on the same client.
boost::asio::awaitable<Refused> refuse_then_fetch(http::Client client, std::string large, std::size_t stop_at,
                                                  bool throws, std::string quick) {
    // Both results start as "not sent", so a path that never reaches a read leaves a clear failure
    // in them.
    Refused refused{fail("not sent"), 0, fail("not sent")};
    {
        http::Request request{std::move(large), {}};
        auto sent = co_await http::get(client, request);
        if (!sent) co_return Refused{std::unexpected(sent.error()), 0, fail("not sent")};
        // The sink writes to `refused` by reference and counts every chunk; on chunk number
        // stop_at it either returns an error or throws bad_alloc, which the test expects to come
        // back from read_body as an "out of memory" error.
        http::ChunkSink sink = [&refused, stop_at, throws](std::string_view) -> Result<void> {
            if (++refused.chunks != stop_at) return {};
            if (throws) throw std::bad_alloc();
            return fail("the sink is full");
        };
        // The read sits inside the block so `sent` is destroyed before the second request is made
        // on the same client.
        refused.read = co_await http::read_body(*sent, sink);
    }
    http::Request request{std::move(quick), {}};
    auto sent = co_await http::get(client, request);
    if (!sent) {
        refused.next = std::unexpected(sent.error());
        co_return refused;
    }
    refused.next = co_await http::read_body_text(*sent);
    co_return refused;
}

TEST_F(HttpRequest, SinkErrorOrAllocationFailureStopsTheTransferAndLeavesTheClientUsable) {
    // 64 << 20 is 67,108,864 bytes, so stopping at the first, second or third chunk leaves nearly
    // all of it unsent.
    constexpr std::uint64_t size = std::uint64_t{64} << 20;
    struct Case {
        std::size_t stop_at;
        bool throws;
        const char* error;
    };
    for (auto [stop_at, throws, error] :
         {Case{1, false, "the sink is full"}, Case{3, false, "the sink is full"}, Case{2, true, "out of memory"}}) {
        // For stop_at 3 without throwing this gives "/bytes?size=67108864&stop=3"; the throwing
        // case adds "&throws". Each case has its own path, so wait_for_body finds that case's
        // transfer.
        const std::string path = "/bytes?size=" + std::to_string(size) + "&stop=" + std::to_string(stop_at) +
                                 (throws ? "&throws" : "");
        // Each case gets a fresh client, so an earlier case cannot affect this one's follow-up
        // request.
        auto client = http::make_client(options());
        ASSERT_TRUE(client);
        auto outcome = runtime::block_on(rt_, refuse_then_fetch(*client, server_->url(path), stop_at, throws,
                                                                server_->url("/status/200")));
        ASSERT_FALSE(outcome.read) << path;
        EXPECT_EQ(outcome.read.error().text(), error);
        EXPECT_EQ(outcome.chunks, stop_at);
        ASSERT_TRUE(outcome.next) << outcome.next.error().text();
        EXPECT_EQ(*outcome.next, "status 200");

        // The server could not hand over the rest: the connection was dropped, not drained.
        auto body = server_->wait_for_body(path);
        ASSERT_TRUE(body) << path;
        EXPECT_EQ(body->length, size);
        // Under half of 64 MiB sent, about 32 MiB, shows the transfer was cut off instead of read
        // to the end.
        EXPECT_LT(body->sent, size / 2) << path;
    }
}

TEST_F(HttpRequest, RunsOnTheGlobalRuntime) {
    auto client = http::make_client(options());
    ASSERT_TRUE(client);
    // The client is built outside any coroutine and driven on the process-wide runtime instead of
    // the test's own rt_.
    auto fetched = runtime::block_on(runtime::global(), http_test::fetch_on(*client, server_->url("/status/200"), {}));
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(fetched->body(), "status 200");
}

TEST_F(HttpRequest, TrustsOnlyTheSystemStoreByDefault) {
    // Without a CA file only the system store is trusted, and it does not hold the fixture's
    // authority.
    auto fetched = fetch(rt_, {.user_agent = "velmora-updater/1.0.0"}, server_->url("/status/200"));
    ASSERT_FALSE(fetched);
    EXPECT_NE(fetched.error().text().find("SSL certificate problem"), std::string::npos) << fetched.error().text();
}

TEST(HttpTls, RefusesBadCertificatesUnlessTheirFlagIsSet) {
    runtime::Runtime rt(2);
    HttpsServer valid;
    struct Case {
        const char* cert;
        const char* refusal;  // part of the client's text
        bool accepted_by_certs_flag;
        bool accepted_by_hostnames_flag;
    };
    const Case cases[] = {
        {"self-signed", "self-signed certificate", true, false},
        {"expired", "certificate has expired", true, false},
        {"wrong-host", "no alternative certificate subject name matches", false, true},
    };
    for (const auto& c : cases) {
        // Each faulty server is built from valid's PKI directory while the client trusts valid's
        // CA file, so each refusal comes only from the certificate's named fault.
        HttpsServer server({.cert = c.cert, .pki = valid.pki_dir()});
        auto url = server.url("/status/200");
        auto options = test_options(valid.ca_file().string());

        auto refused = fetch(rt, options, url);
        ASSERT_FALSE(refused) << c.cert;
        EXPECT_NE(refused.error().text().find(c.refusal), std::string::npos) << c.cert << ": " << refused.error().text();

        // The certificate flag lets through the self-signed and expired certificates but not a
        // host mismatch; the hostname flag lets through only the mismatch, and both flags together
        // let through all three.
        options.accept_invalid_certs = true;
        EXPECT_EQ(fetch(rt, options, url).has_value(), c.accepted_by_certs_flag) << c.cert;
        options.accept_invalid_certs = false;
        options.accept_invalid_hostnames = true;
        EXPECT_EQ(fetch(rt, options, url).has_value(), c.accepted_by_hostnames_flag) << c.cert;
        options.accept_invalid_certs = true;
        EXPECT_TRUE(fetch(rt, options, url)) << c.cert;
    }
    // With no flags the valid server is still fetched, after the three faulty servers have been
    // refused.
    EXPECT_TRUE(fetch(rt, test_options(valid.ca_file().string()), valid.url("/status/200")));
}

TEST(HttpTls, RefusesServersThatSpeakOnlyTls10Or11) {
    runtime::Runtime rt(2);
    for (const char* version : {"TLSv1", "TLSv1_1"}) {
        HttpsServer server({.tls_version = version});
        auto refused = fetch(rt, test_options(server.ca_file().string()), server.url("/status/200"));
        ASSERT_FALSE(refused) << version;
        EXPECT_NE(refused.error().text().find("protocol version"), std::string::npos)
            << version << ": " << refused.error().text();
        // The refusal comes during the handshake, so no request line was logged.
        EXPECT_TRUE(server.requests().empty()) << version;

        // The server does answer a client that still takes the retired version.
        const std::string command = "curl -s -o /dev/null --cacert " + server.ca_file().string() + " " +
                                    server.url("/status/200");
        EXPECT_EQ(std::system(command.c_str()), 0) << version;
        // The single logged request shows the server does take requests at this version, so the
        // refusal above comes from the client.
        EXPECT_EQ(server.requests().size(), 1u) << version;
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Later tests serve manifests and releases this way: files at their paths and
// canned responses with status, headers and a delay.
TEST(HttpsFixture, ServesFilesAndCannedRoutes) {
    testing::TempDir files;
    std::filesystem::create_directories(files.path() / "update/desktop");
    // The length 8 keeps the leading NUL and \1 bytes, which a plain C string would cut off.
    std::ofstream(files.path() / "update/desktop/release.bin", std::ios::binary) << std::string("\0\1binary", 8);
    HttpsServer server({.files = files.path(),
                        .routes = {{"/update/desktop/latest.json",
                                    {{"status", 200},
                                     {"headers", {{"Content-Type", "application/json"}}},
                                     {"body", R"({"version":"1.0.1"})"},
                                     {"delay", 0.3}}},
                                   {"/gone", {{"status", 410}}}}});
    runtime::Runtime rt(2);
    auto options = test_options(server.ca_file().string());

    auto file = fetch(rt, options, server.url("/update/desktop/release.bin"));
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->body(), std::string("\0\1binary", 8));
    EXPECT_EQ(file->length, 8u);

    auto start = std::chrono::steady_clock::now();
    auto manifest = fetch(rt, options, server.url("/update/desktop/latest.json"));
    ASSERT_TRUE(manifest) << manifest.error().text();
    // The route's 0.3 s delay means the response cannot come sooner than 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(manifest->body(), R"({"version":"1.0.1"})");
    EXPECT_EQ(http::find_header(manifest->headers, "content-type"), "application/json");

    auto gone = fetch(rt, options, server.url("/gone"));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
    // Both the plain and the percent-encoded climbs out of the files directory must get a 404
    // instead of a file.
    for (const char* outside : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd"}) {
        auto refused = fetch(rt, options, server.url(outside));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 404) << outside;
    }
    // front() is this server's first request, the file fetch above.
    EXPECT_EQ(server.requests().front().path, "/update/desktop/release.bin");
}

}  // namespace
}  // namespace velmora
