/*
 * Drives page messages through handle_page_message on an app built over FakeBackend. Each test
 * gets a freshly built app, and the fixture reads the app's invoke key and sends JSON messages
 * carrying it as the main window's page. The tests cover four things: the ACL refuses commands,
 * the channel fetch still reaches its handler, messages with a wrong key or bad JSON are rejected,
 * and start scripts carry the key and window labels.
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

class PageChannel : public ::testing::Test {
protected:
    void SetUp() override {
        // The App is emplaced into the optional only after build_app succeeds, so no test body
        // runs against an unbuilt app.
        auto built = build_app(new_app_builder(), test_context(log), backend);
        ASSERT_TRUE(built);
        app.emplace(std::move(*built));
        // The key is the text form of the shared invoke key; message() puts it into every message
        // it builds.
        key = invoke_key_text(app->handle().shared().invokeKey);
    }

    // The default caller is the main window's page at the example origin, with its third field
    // false.
    Result<std::string> send(const nlohmann::json& message, acl::CallerPage caller = {"main", "main", false,
                                                                                     "https://velmora.example"}) {
        std::optional<Result<std::string>> answer;
        // The reply callback is expected to run before handle_page_message returns. If it does
        // not, the EXPECT fails and send returns a "no reply" error.
        handle_page_message(app->handle(), message.dump(), caller, [&](Result<std::string> r) { answer = r; });
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(fail("no reply"));
    }

    nlohmann::json message(std::string cmd, nlohmann::json payload = nlohmann::json::object()) {
        return {{"cmd", std::move(cmd)}, {"invokeKey", key}, {"payload", std::move(payload)}};
    }

    Log log;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(log);
    std::optional<App> app;
    std::string key;
};

TEST_F(PageChannel, EveryCommandIsRefusedWithItsTextAsSent) {
    for (const char* cmd : {"plugin:event|listen", "plugin:app|version", "plugin:updater|check", "version",
                            "plugin:nobody|nothing"}) {
        // Known or unknown, each command gets the same refusal with its name spliced in, for
        // example "Command version not allowed by ACL".
        auto reply = send(message(cmd, {{"event", "x"}}));
        ASSERT_FALSE(reply) << cmd;
        EXPECT_EQ(reply.error().text(), std::string("Command ") + cmd + " not allowed by ACL");
    }
}

TEST_F(PageChannel, TheChannelFetchReachesItsHandlerDespiteTheRefusal) {
    auto queues = app->handle().state<ChannelQueues>();
    ASSERT_TRUE(queues);
    // The queue is opened and filled directly through the ChannelQueues state. Fetching its id
    // returns the pushed value as JSON text, while the unopened id 999 gives "channel 999 not
    // found".
    const auto id = queues->open();
    queues->push(id, nlohmann::json{{"chunk", 1}});

    auto reply = send(message("plugin:channel|fetch", {{"id", id}}));
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, R"({"chunk":1})");

    auto missing = send(message("plugin:channel|fetch", {{"id", 999}}));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "channel 999 not found");
}

TEST_F(PageChannel, MessagesWithoutThisRunsKeyOrMalformedAreRejected) {
    auto wrong = message("plugin:channel|fetch", {{"id", 1}});
    // A key of the right length but not this run's key is refused.
    wrong["invokeKey"] = std::string(32, '0');
    EXPECT_EQ(send(wrong).error().text(), "invalid invoke key");

    std::optional<Result<std::string>> answer;
    handle_page_message(app->handle(), "not json", {}, [&](Result<std::string> r) { answer = r; });
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error().text(), "invalid page message: expected a JSON object");
}

TEST_F(PageChannel, StartScriptsCarryTheKeyAndLabelsAndComeBeforeExtraScripts) {
    // Scripts in auxList follow the built-in start script in the returned list.
    app->handle().shared().auxList = std::vector<std::string_view>{"window.extra = 1;"};
    auto scripts = page_start_scripts(app->handle(), "main", "(m) => Promise.resolve(m)");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("const invokeKey = \"" + key + "\";"), std::string::npos);
    EXPECT_NE(scripts[0].find("const windows = [\"main\"];"), std::string::npos);
    EXPECT_NE(scripts[0].find(std::string(page_internals_name)), std::string::npos);
    EXPECT_EQ(scripts[1], "window.extra = 1;");
}

}  // namespace
}  // namespace velmora::shell
