/*
 * Tests handle_page_message, which checks a message's invoke key, reads its JSON body and "cmd"
 * string, and answers through a callback. The fixture builds an app on FakeBackend with the
 * default builder and test context and reads this run's key as text. Its send helpers wrap a body
 * in a PageMessage and capture the reply. Every command named in the refusal tests comes back "not
 * allowed by ACL", and the error quotes the command, which shows exactly how the host decoded the
 * text. Per-document channel queues and the order of page start scripts are covered too.
 */
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/core_plugins.hpp"
#include "platform/shell/page_channel.hpp"

namespace velmora::shell {
namespace {

using testing::FakeBackend;
using testing::Log;
using testing::test_context;

acl::CallerPage site_document(std::string document = "document-1") {
    return {.window = "main", .webview = "main", .local = false, .origin = "https://velmora.example",
            .document = std::move(document)};
}

class PageChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests expect the reply before handle_page_message returns, so nothing here ever runs
        // the backend loop.
        auto built = build_app(new_app_builder(), test_context(log), backend);
        ASSERT_TRUE(built);
        app.emplace(std::move(*built));
        // This text is what the sender script embeds. A message carrying any other key text is
        // rejected.
        key = invoke_key_text(app->handle().shared().invokeKey);
    }

    Result<std::string> send_text(std::string body, acl::CallerPage caller = site_document()) {
        std::optional<Result<std::string>> answer;
        handle_page_message(app->handle(), PageMessage{std::move(body), key, std::move(caller)},
                            [&](Result<std::string> r) { answer = r; });
        // A missing reply counts as a test failure. The "no reply" error keeps callers from
        // reading an empty optional.
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(fail("no reply"));
    }

    Result<std::string> send(std::string cmd, nlohmann::json payload = nlohmann::json::object(),
                             acl::CallerPage caller = site_document()) {
        return send_text(nlohmann::json{{"cmd", std::move(cmd)}, {"payload", std::move(payload)}}.dump(),
                         std::move(caller));
    }

    Log log;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(log);
    std::optional<App> app;
    std::string key;
};

TEST_F(PageChannel, EveryCommandIsRefusedWithItsTextAsTheHostReadIt) {
    using namespace std::string_literals;
    struct Case {
        std::string body;  // the "cmd" member as the page's JSON carries it
        std::string command;
    };
    // Each body is the raw JSON for the cmd value. The expected command is the decoded text: an
    // escaped NUL stays as a byte, and each unpaired surrogate becomes the three UTF-8 bytes EF BF
    // BD.
    const Case cases[] = {
        {R"("plugin:event|listen")", "plugin:event|listen"},
        {R"("plugin:app|version")", "plugin:app|version"},
        {R"("plugin:updater|check")", "plugin:updater|check"},
        {R"("version")", "version"},
        {R"("plugin:nobody|nothing")", "plugin:nobody|nothing"},
        {R"("")", ""},
        {R"("plugin:event|li\u0000sten")", "plugin:event|li\0sten"s},
        // A lone surrogate, either half, in either case of hex digits: U+FFFD.
        {R"("plugin:event|li\ud800sten")", "plugin:event|li\xef\xbf\xbdsten"},
        {R"("plugin:event|li\uDFFFsten")", "plugin:event|li\xef\xbf\xbdsten"},
        {R"("a\ud800\ud800b")", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
        {R"("end\udbff")", "end\xef\xbf\xbd"},
        // A pair stays one character; an escaped backslash before "ud800" is text.
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
        {R"("\\ud800")", "\\ud800"},
        {"\"plugin:event|li\xef\xbf\xbdsten\"", "plugin:event|li\xef\xbf\xbdsten"},
    };
    for (const auto& c : cases) {
        // Every case gets the same empty payload, so only the cmd value differs between cases.
        auto reply = send_text(R"({"cmd":)" + c.body + R"(,"payload":{}})");
        ASSERT_FALSE(reply) << c.body;
        EXPECT_EQ(reply.error().text(), "Command " + c.command + " not allowed by ACL") << c.body;
    }
}

TEST_F(PageChannel, RawMessagesThatAreNoCommandGetTheirOwnError) {
    using namespace std::string_literals;
    struct Case {
        std::string body;
        std::string error;
    };
    // The payload is nested a million arrays deep. Its expected reply is still the ACL refusal, so
    // depth alone does not make a message invalid.
    std::string deep = R"({"cmd":"plugin:event|listen","payload":)" + std::string(1'000'000, '[') +
                       std::string(1'000'000, ']') + "}";
    // Any body that is not exactly one JSON object gets the same error. That includes truncated
    // JSON, text after a NUL following the object, and a raw NUL inside a string. A missing cmd,
    // or one that is not a string, gets its own message.
    const Case cases[] = {
        {"not json", "invalid page message: expected a JSON object"},
        {"", "invalid page message: expected a JSON object"},
        {R"(["plugin:event|listen"])", "invalid page message: expected a JSON object"},
        {R"({"cmd":"x")", "invalid page message: expected a JSON object"},
        {"{\"cmd\":\"x\"}\0trailing"s, "invalid page message: expected a JSON object"},
        {"{\"cmd\":\"li\0sten\"}"s, "invalid page message: expected a JSON object"},
        {R"({"payload":{}})", "invalid page message: missing field `cmd`"},
        {R"({"cmd":42})", "invalid page message: expected a string for `cmd`"},
        {R"({"cmd":null})", "invalid page message: expected a string for `cmd`"},
        {deep, "Command plugin:event|listen not allowed by ACL"},
    };
    for (const auto& c : cases) {
        auto reply = send_text(c.body);
        // Only 40 characters are printed, so the deep case does not flood the failure output.
        ASSERT_FALSE(reply) << c.body.substr(0, 40);
        EXPECT_EQ(reply.error().text(), c.error) << c.body.substr(0, 40);
    }
}

TEST_F(PageChannel, AMessageWithoutThisRunsKeyIsRejectedBeforeItIsRead) {
    // The key is 32 '0' characters: the right length, but not this run's key. The body itself is
    // well formed.
    std::optional<Result<std::string>> answer;
    handle_page_message(app->handle(), PageMessage{R"({"cmd":"plugin:channel|fetch","payload":{"id":1}})",
                                                   std::string(32, '0'), site_document()},
                        [&](Result<std::string> r) { answer = r; });
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error().text(), "invalid invoke key");
}

TEST_F(PageChannel, QueuedChannelDataReachesOnlyTheDocumentThatOpenedTheQueue) {
    // Queues are opened directly through app state. Each id is tied to the caller page that opened
    // it.
    auto queues = app->handle().state<ChannelQueues>();
    ASSERT_TRUE(queues);
    const auto first = queues->open(site_document("document-1"));
    const auto second = queues->open(site_document("document-2"));
    queues->push(first, nlohmann::json{{"chunk", 1}});
    queues->push(second, nlohmann::json{{"chunk", 2}});

    auto other_webview = site_document("document-1");
    other_webview.webview = "other";
    struct Case {
        std::uint32_t id;
        acl::CallerPage caller;
        Result<std::string> reply;
    };
    // The cases share the queues and run in order: the fifth comes after the fourth has drained
    // queue one, so it gets "null". A different document, or the same document in another webview,
    // is answered as if the id did not exist.
    const Case cases[] = {
        {first, site_document("document-2"), fail("channel " + std::to_string(first) + " not found")},
        {first, other_webview, fail("channel " + std::to_string(first) + " not found")},
        {second, site_document("document-1"), fail("channel " + std::to_string(second) + " not found")},
        {first, site_document("document-1"), R"({"chunk":1})"},
        {first, site_document("document-1"), "null"},  // reached its handler, nothing left
        {second, site_document("document-2"), R"({"chunk":2})"},
        {999, site_document("document-1"), fail("channel 999 not found")},
    };
    for (const auto& c : cases) {
        // The check refuses the fetch; it reaches its handler all the same.
        EXPECT_EQ(send("plugin:channel|fetch", {{"id", c.id}}, c.caller), c.reply) << c.id << " " << c.caller.document;
    }
}

TEST_F(PageChannel, OnlyTheSenderCarriesTheKeyAndThePageScriptsComeBeforeExtraScripts) {
    // Extra scripts come from auxList in the shared state and are appended after the built-in page
    // script.
    app->handle().shared().auxList = std::vector<std::string_view>{"window.extra = 1;"};
    auto scripts = page_start_scripts(app->handle(), "main", "(m) => Promise.resolve(m)");
    EXPECT_NE(scripts.sender.find("const invokeKey = \"" + key + "\";"), std::string::npos);
    EXPECT_NE(scripts.sender.find("const post = (m) => Promise.resolve(m);"), std::string::npos);
    ASSERT_EQ(scripts.page.size(), 2u);
    // The key appears only in the sender script, never in a page script.
    EXPECT_EQ(scripts.page[0].find(key), std::string::npos);
    EXPECT_NE(scripts.page[0].find("const windows = [\"main\"];"), std::string::npos);
    EXPECT_NE(scripts.page[0].find(std::string(page_internals_name)), std::string::npos);
    EXPECT_EQ(scripts.page[1], "window.extra = 1;");
}

}  // namespace
}  // namespace velmora::shell
