/*
 * Tests the update check's endpoint handling in three stages. Status codes and body text become
 * EndpointOutcome variants. EndpointLoop takes one outcome per endpoint and says whether to go on
 * or stop. finish and decide_update turn the kept error and the manifest that was read into an
 * error, no update, or an UpdateDescriptor. Outcomes are fed by hand in endpoint order, so each
 * table row can count how many endpoints were asked before the loop stopped.
 */
#include "update/check/endpoint_loop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::update {
namespace {

using semver::parse_version;

// Same version as the client, with a windows-x86_64 entry, so it reads as a valid manifest that
// offers nothing.
constexpr const char* kCurrent = R"({"version": "1.0.0", "platforms": {
    "windows-x86_64": {"url": "https://dl.example/1.0.0.exe", "signature": "sig-100"}}})";
// The version has a leading v, and the top-level url and signature are meant to lose to the
// windows-x86_64 platform entry.
constexpr const char* kNewer = R"({"version": "v1.0.1", "notes": "Fixes", "pub_date": "2024-05-01T10:00:00Z",
    "url": "https://dl.example/ignored.exe", "signature": "ignored", "platforms": {
    "windows-x86_64": {"url": "https://dl.example/1.0.1.exe", "signature": "sig-101"}}})";
// An older version with only an msi key, so the platform lookup for the nsis kind finds nothing.
constexpr const char* kNotNewerNoKey = R"({"version": "0.9.0", "platforms": {
    "windows-x86_64-msi": {"url": "https://dl.example/0.9.0.msi", "signature": "s"}}})";

// Version 1.0.0 with one endpoint. Its fields are later compared against the descriptor's, and the
// before-exit hook is a shared pointer so that identity can be checked.
UpdateClient client() {
    UpdateClient c;
    c.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    c.settings.endpoints = c.endpoints;
    c.settings.pubkey = "pubkey-text";
    c.appName = "Velmora";
    c.currentVersion = *parse_version("1.0.0");
    c.headers = {{"X-Client", "velmora"}};
    c.installerArgs = {"/D=C:\\Velmora"};
    c.processArgs = {"C:\\Velmora\\velmora.exe", "--flag"};
    c.extractPath = "C:\\Velmora";
    c.beforeExitHook = std::make_shared<const std::function<void()>>([] {});
    return c;
}

EndpointOutcome body(const char* text) { return outcome_of_body(std::string(text)); }
EndpointOutcome send_failed(const char* text) { return SendFailed{Error(text)}; }

TEST(EndpointOutcome, StatusDecidesBeforeTheBody) {
    // Any status outside 2xx is StatusUnsuccessful, including 1xx and 3xx, and 204 is NoContent.
    // Other 2xx codes give no outcome, leaving the decision to the body.
    for (int status : {100, 199, 300, 304, 404, 500, 599})
        EXPECT_TRUE(std::holds_alternative<StatusUnsuccessful>(*outcome_of_status(status))) << status;
    EXPECT_TRUE(std::holds_alternative<NoContent>(*outcome_of_status(204)));
    for (int status : {200, 201, 203, 206, 299}) EXPECT_FALSE(outcome_of_status(status)) << status;
}

TEST(EndpointOutcome, BodyIsJsonThenAManifest) {
    // The body is judged in order: a failed read, then text that is not JSON, then JSON that is
    // not a manifest (missing url and signature, or an array), else ManifestRead keeping the raw
    // JSON.
    EXPECT_TRUE(std::holds_alternative<BodyReadFailed>(outcome_of_body(fail("connection reset"))));
    EXPECT_TRUE(std::holds_alternative<BodyNotJson>(body("<html></html>")));
    EXPECT_TRUE(std::holds_alternative<ManifestInvalid>(body(R"({"version": "1.0.1"})")));
    EXPECT_TRUE(std::holds_alternative<ManifestInvalid>(body("[1, 2]")));
    auto read = body(kNewer);
    ASSERT_TRUE(std::holds_alternative<ManifestRead>(read));
    EXPECT_EQ(std::get<ManifestRead>(read).release.raw, nlohmann::json::parse(kNewer));
}

// One row: the outcome of each endpoint in turn; how many the loop asks; the check's answer.
struct LoopCase {
    const char* name;
    std::vector<std::function<EndpointOutcome()>> outcomes;
    // Counts the endpoints fed, including the one whose outcome stopped the loop.
    std::size_t asked;
    const char* error;    // the check's error, or null
    const char* version;  // the offered version, or null for no update
};

TEST(EndpointLoop, OutcomeTable) {
    // Outcomes are wrapped in functions, so a later endpoint's outcome is produced only if the
    // loop asks for it.
    auto ok = [](const char* text) { return [text] { return body(text); }; };
    auto out = [](EndpointOutcome o) { return [o] { return o; }; };
    // The error given when the loop kept no error of its own: no endpoints at all, or only status
    // failures.
    const char* no_fetch = "Could not fetch a valid release JSON from the remote";
    // The rows show these rules. Any manifest that reads stops the loop, even at the same version.
    // 204 stops with no update and clears a kept error. A transport error is kept, and a later one
    // replaces it, while a status failure leaves a kept error alone. A bad body, a body read
    // failure, a bad address or a client failure stops the loop with its error. A wrong-shape
    // manifest keeps its error and moves on.
    const LoopCase cases[] = {
        {"no endpoint answered", {}, 0, no_fetch, nullptr},
        {"same version", {ok(kCurrent)}, 1, nullptr, nullptr},
        {"newer version", {ok(kNewer)}, 1, nullptr, "1.0.1"},
        {"first valid manifest stops the loop", {ok(kCurrent), ok(kNewer)}, 1, nullptr, nullptr},
        {"404 alone", {out(StatusUnsuccessful{404})}, 1, no_fetch, nullptr},
        {"unreachable then 404", {out(send_failed("connection refused")), out(StatusUnsuccessful{404})}, 2,
         "connection refused", nullptr},
        {"later transport error replaces the earlier",
         {out(send_failed("first")), out(send_failed("second"))}, 2, "second", nullptr},
        {"unreachable then valid drops the error", {out(send_failed("connection refused")), ok(kNewer)}, 2, nullptr,
         "1.0.1"},
        {"204 ends at once", {out(NoContent{}), ok(kNewer)}, 1, nullptr, nullptr},
        {"204 drops an earlier error", {out(send_failed("connection refused")), out(NoContent{})}, 2, nullptr,
         nullptr},
        {"body not JSON ends at once", {ok("not json"), ok(kNewer)}, 1, "*error decoding response body: ", nullptr},
        {"body read failure ends at once", {out(BodyReadFailed{Error("reset")}), ok(kNewer)}, 1, "reset", nullptr},
        {"wrong shape moves on", {ok(R"({"version": "1.0.1"})"), ok(kNewer)}, 2, nullptr, "1.0.1"},
        {"wrong shape last", {ok(kNewer), ok(R"({"version": "1.0.1"})")}, 1, nullptr, "1.0.1"},
        {"only wrong shapes", {ok(R"({"platforms": {}})"), ok(R"({"version": "1.0.1"})")}, 2,
         "the `url` field was not set on the updater response", nullptr},
        {"manifest error then 404 keeps the manifest error",
         {ok(R"({"version": "1.0.1"})"), out(StatusUnsuccessful{500})}, 2,
         "the `url` field was not set on the updater response", nullptr},
        {"bad address ends at once", {out(AddressInvalid{Error("invalid URL")}), ok(kNewer)}, 1, "invalid URL", nullptr},
        {"client failure ends at once", {out(ClientFailed{Error("no TLS")}), ok(kNewer)}, 1, "no TLS", nullptr},
        {"missing platform key fails even when not newer", {ok(kNotNewerNoKey)}, 1,
         "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
         "`platforms` object",
         nullptr},
        {"downgrade is never offered", {ok(R"({"version": "0.9.9", "url": "https://dl.example/", "signature": "s"})")}, 1,
         nullptr, nullptr},
        {"build metadata breaks the tie upwards",
         {ok(R"({"version": "1.0.0+1", "url": "https://dl.example/", "signature": "s"})")}, 1, nullptr, "1.0.0+1"},
        {"pre-release of the running version is not offered",
         {ok(R"({"version": "1.0.0-rc.1", "url": "https://dl.example/", "signature": "s"})")}, 1, nullptr, nullptr},
    };
    const UpdateClient c = client();
    for (const auto& row : cases) {
        EndpointLoop loop;
        std::size_t asked = 0;
        for (const auto& next : row.outcomes) {
            ++asked;
            // The stop check follows each feed, so the stopping endpoint is counted in `asked`.
            if (loop.feed(next()) == LoopStep::stop) break;
        }
        EXPECT_EQ(asked, row.asked) << row.name;
        // finish consumes the loop. With the nsis kind it looks for windows-x86_64-nsis and then
        // windows-x86_64, as the missing-key row's message shows.
        auto result = std::move(loop).finish(c, InstallerKind::nsis);
        if (row.error) {
            ASSERT_FALSE(result) << row.name;
            // A leading '*' marks a prefix match, for an error whose tail comes from the JSON
            // parser.
            if (row.error[0] == '*') {
                EXPECT_TRUE(result.error().text().starts_with(row.error + 1)) << row.name << ": " << result.error().text();
            } else {
                EXPECT_EQ(result.error().text(), row.error) << row.name;
            }
        } else {
            ASSERT_TRUE(result) << row.name << ": " << result.error().text();
            // An Ok result that is empty means no update; a filled one must carry the offered
            // version.
            ASSERT_EQ(result->has_value(), row.version != nullptr) << row.name;
            if (row.version) {
                EXPECT_EQ((*result)->version, row.version) << row.name;
            }
        }
    }
}

// Once stopped, the loop answers stop to a late send failure without keeping it as the last error,
// so the same-version manifest still gives no update.
TEST(EndpointLoop, StoppedLoopIgnoresFurtherOutcomes) {
    EndpointLoop loop;
    ASSERT_EQ(loop.feed(body(kCurrent)), LoopStep::stop);
    EXPECT_EQ(loop.feed(send_failed("late")), LoopStep::stop);
    EXPECT_FALSE(loop.last_error());
    auto result = std::move(loop).finish(client(), InstallerKind::nsis);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(result->has_value());
}

TEST(DecideUpdate, DescriptorCarriesTheManifestArtifactAndClient) {
    const UpdateClient c = client();
    auto read = body(kNewer);
    auto result = decide_update(std::nullopt, std::get<ManifestRead>(std::move(read)).release, c, InstallerKind::nsis);
    ASSERT_TRUE(result) << result.error().text();
    ASSERT_TRUE(result->has_value());
    const UpdateDescriptor& d = **result;
    // The leading v of "v1.0.1" is dropped, and the url and signature come from the windows-x86_64
    // entry, not the top-level fields.
    EXPECT_EQ(d.version, "1.0.1");
    EXPECT_EQ(d.currentVersion, "1.0.0");
    ASSERT_TRUE(d.date);
    EXPECT_EQ(to_rfc3339(*d.date), "2024-05-01T10:00:00Z");
    EXPECT_EQ(d.notes, "Fixes");
    EXPECT_EQ(d.target, "windows");
    EXPECT_EQ(d.downloadUrl.href(), "https://dl.example/1.0.1.exe");
    EXPECT_EQ(d.signature, "sig-101");
    EXPECT_EQ(d.rawManifest, nlohmann::json::parse(kNewer));
    EXPECT_EQ(d.headers, c.headers);
    // The client sets no timeout, so none is carried.
    EXPECT_FALSE(d.timeout);
    EXPECT_EQ(d.settings, c.settings);
    EXPECT_EQ(d.appName, "Velmora");
    EXPECT_EQ(d.installerArgs, c.installerArgs);
    EXPECT_EQ(d.processArgs, c.processArgs);
    EXPECT_EQ(d.beforeExitHook, c.beforeExitHook);  // shared, not copied
    EXPECT_TRUE(d.relaunch);
}

// A kept error is returned even when a valid newer manifest was read.
TEST(DecideUpdate, LastErrorWinsOverAManifest) {
    auto read = body(kNewer);
    auto result = decide_update(Error("earlier"), std::get<ManifestRead>(std::move(read)).release, client(),
                                InstallerKind::nsis);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "earlier");
}

}  // namespace
}  // namespace velmora::update
