/*
 * Drives the application shell against a fake backend that writes each step into a shared log.
 * build_app creates the event loop and then initialises plugins. handle_ready creates windows,
 * prepares assets and calls the setup hook, and run_app_until_exit runs the loop to an exit
 * status. The tests compare the log and the handle's state to fix the order and each error path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "fake_backend.hpp"
#include "platform/os/process.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/core_plugins.hpp"
#include "tests/support/scoped_environment.hpp"

namespace velmora::shell {
namespace {

using testing::FakeBackend;
using testing::Log;
using testing::RecordingPlugin;
using testing::test_context;
using testing::window;

// log is declared first so it exists before the backend's initialiser takes a reference to it. The
// backend is shared because build_app takes it while the test keeps reading its fields.
struct Built {
    Log log;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(log);
};

TEST(BuildApp, RunsItsStepsInOrderAndInitialisesTheBuildersPluginsFirst) {
    Built b;
    auto builder = new_app_builder();
    builder.register_plugin(std::make_unique<RecordingPlugin>("first", b.log));
    builder.register_plugin(std::make_unique<RecordingPlugin>("second", b.log));
    auto context = test_context(b.log);
    // Only "first" gets a settings entry, so "second" is initialised with null.
    context.settings.plugins.emplace("first", nlohmann::json{{"key", 1}});

    auto app = build_app(std::move(builder), std::move(context), b.backend);
    ASSERT_TRUE(app) << app.error().text();

    // The builder's plugins see their own entry or null, after the event loop exists.
    EXPECT_EQ(b.log.entries, (std::vector<std::string>{"event loop for com.velmora.test", "init first {\"key\":1}",
                                                        "init second null"}));
    // The builder's plugins come first in registration order, followed by the core plugins in this
    // fixed order.
    EXPECT_EQ(app->handle().plugin_names(),
              (std::vector<std::string>{"first", "second", "path", "event", "window", "webview", "app", "resources",
                                        "image", "menu", "channel"}));
    EXPECT_EQ(app->handle().args(), os::recorded_args());
    // Building alone leaves set-up pending; it is marked done only by the ready sequence.
    EXPECT_FALSE(app->handle().setup_done());
}

TEST(BuildApp, APluginsInitialisationErrorFailsTheBuildNamingThePlugin) {
    Built b;
    auto builder = new_app_builder();
    builder.register_plugin(std::make_unique<RecordingPlugin>("updater", b.log, nullptr, "bad endpoint"));
    builder.register_plugin(std::make_unique<RecordingPlugin>("later", b.log));
    auto app = build_app(std::move(builder), test_context(b.log), b.backend);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().text(), "failed to initialise plugin `updater`: bad endpoint");
    // The plugin name and message appear both in the display text and in the debug form.
    EXPECT_EQ(app.error().debug(), "PluginInitialization(\"updater\", \"bad endpoint\")");
    // "later" was never initialised.
    EXPECT_EQ(b.log.entries.back(), "init updater null");  // the walk stopped there
}

TEST(BuildApp, AnEventLoopErrorFailsTheBuildBeforeAnyPluginIsInitialised) {
    Built b;
    b.backend->loopError = Error("failed to initialise GTK: cannot open display", "EventLoopCreation(\"x\")");
    auto builder = new_app_builder();
    builder.register_plugin(std::make_unique<RecordingPlugin>("updater", b.log));
    auto app = build_app(std::move(builder), test_context(b.log), b.backend);
    ASSERT_FALSE(app);
    // The loop error is returned as it is, and the log shows no plugin init.
    EXPECT_EQ(app.error().debug(), "EventLoopCreation(\"x\")");
    EXPECT_EQ(b.log.entries, std::vector<std::string>{"event loop for com.velmora.test"});
}

TEST(BuildApp, SetsTheFixedRuntimeFolderBeforeTheEventLoopAndOnlyInThatMode) {
    // The variable is saved and restored by ScopedEnvironment, and cleared so a value from the
    // test's own environment cannot leak in.
    const velmora::testing::ScopedEnvironment saved{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"};
    saved.clear();
    {
        Built b;
        ASSERT_TRUE(build_app(new_app_builder(), test_context(b.log), b.backend));
        // Without the fixed-runtime mode the backend sees an empty folder.
        EXPECT_EQ(b.backend->fixedRuntimeSeen, "");
    }
    Built b;
    auto context = test_context(b.log);
    context.settings.bundle.windowsPackaging.webEngineInstallMode = config::FixedWebEngineRuntime{"runtime"};
    ASSERT_TRUE(build_app(new_app_builder(), std::move(context), b.backend));
    auto program = os::current_exe();
    ASSERT_TRUE(program);
    // The relative folder "runtime" resolves next to the running executable.
    EXPECT_EQ(b.backend->fixedRuntimeSeen, (program->parent_path() / "runtime").string());
}

TEST(ReadySequence, CreatesWindowsInOrderThenPreparesAssetsThenCallsTheHookOnce) {
    Built b;
    auto builder = new_app_builder();
    int calls = 0;
    builder.set_setup_hook([&](ApplicationHandle& app) -> Result<void> {
        ++calls;
        b.log.add("hook sees " + std::to_string(app.window_labels().size()) + " windows, set-up " +
                  (app.setup_done() ? "done" : "pending"));
        return {};
    });
    // "hidden" has its flag set to false and is not created, so the hook sees two windows. By then
    // set-up already reads as done.
    auto context = test_context(b.log, {window("main"), window("hidden", false), window("second")});
    auto app = build_app(std::move(builder), std::move(context), b.backend);
    ASSERT_TRUE(app);
    // Clearing the log drops the build-time entries, so only the ready sequence is compared.
    b.log.entries.clear();

    ASSERT_TRUE(handle_ready(*app));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(std::vector<std::string>(b.log.entries.begin(), b.log.entries.begin() + 4),
              (std::vector<std::string>{"window main", "window second", "prepare assets",
                                        "hook sees 2 windows, set-up done"}));
}

// The failing window stops the walk: "second", asset preparation and the hook never run, and no
// window label is kept.
TEST(ReadySequence, TheFirstWindowErrorEndsTheWalkBeforeAssetsAndHook) {
    Built b;
    b.backend->failWindow = "main";
    auto builder = new_app_builder();
    bool called = false;
    builder.set_setup_hook([&](ApplicationHandle&) -> Result<void> {
        called = true;
        return {};
    });
    auto app = build_app(std::move(builder), test_context(b.log, {window("main"), window("second")}), b.backend);
    ASSERT_TRUE(app);
    b.log.entries.clear();
    auto ready = handle_ready(*app);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().text(), "window main failed");
    EXPECT_EQ(b.log.entries, std::vector<std::string>{"window main"});
    EXPECT_FALSE(called);
    EXPECT_TRUE(app->handle().window_labels().empty());
}

// The fake backend closes its windows after ready, so the loop emits ready, exitRequested and exit
// and returns 0.
TEST(RunApp, ExitsWithZeroWhenTheLastWindowIsGone) {
    Built b;
    std::vector<RunEvent::Kind> events;
    auto app = build_app(new_app_builder(), test_context(b.log, {window("main"), window("second")}), b.backend);
    ASSERT_TRUE(app);
    const int status = run_app_until_exit(std::move(*app), [&](ApplicationHandle&, RunEvent& event) {
        events.push_back(event.kind);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(events, (std::vector<RunEvent::Kind>{RunEvent::Kind::ready, RunEvent::Kind::exitRequested,
                                                   RunEvent::Kind::exit}));
}

// When the hook fails, the status is 101 and its text goes to stderr. The hook saw one window, so
// windows are created before it runs.
TEST(RunApp, AFailingSetupHookEndsWith101AfterTheWindowWasCreated) {
    Built b;
    auto builder = new_app_builder();
    builder.set_setup_hook([&](ApplicationHandle& app) -> Result<void> {
        b.log.add("windows at hook: " + std::to_string(app.window_labels().size()));
        return fail("the hook broke", "HookError");
    });
    auto app = build_app(std::move(builder), test_context(b.log), b.backend);
    ASSERT_TRUE(app);
    ::testing::internal::CaptureStderr();
    const int status = run_app_until_exit(std::move(*app), {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101);
    EXPECT_EQ(err, "Failed to setup app: the hook broke\n");
    EXPECT_EQ(b.log.entries.back(), "windows at hook: 1");
}

TEST(ApplicationHandle, CleanupBeforeExitRunsOnTheLoopAndWaitsForIt) {
    Built b;
    // The windows stay open, so the loop keeps running until the worker thread calls quit.
    b.backend->closeWindowsAfterReady = false;
    std::thread worker;
    std::atomic<bool> cleanedOnLoop = false;
    std::atomic<bool> returnedAfterClean = false;
    // Resources are added at app, window and webview level. The webview one's deleter records
    // whether it ran on the loop thread.
    auto hook = [&](ApplicationHandle& running) -> Result<void> {
        auto window = running.window("main");
        running.resources().add(std::make_shared<int>(1));
        window->resources.add(std::make_shared<int>(2));
        window->webviewResources.add(std::shared_ptr<int>(new int(3), [&](int* p) {
            cleanedOnLoop = b.backend->on_loop_thread();
            delete p;
        }));
        // The worker calls cleanup_before_exit on a clone and then finds all three stores empty.
        // That shows the call returned only after the loop had done the cleanup, and only then
        // does the worker quit the loop with 0.
        worker = std::thread([&, moved = running.clone()] {
            moved.cleanup_before_exit();
            auto w = moved.window("main");
            returnedAfterClean = moved.resources().size() == 0 && w && w->resources.size() == 0 &&
                                 w->webviewResources.size() == 0;
            b.backend->quit(0);
        });
        return {};
    };
    auto builder = new_app_builder();
    builder.set_setup_hook(hook);
    auto app = build_app(std::move(builder), test_context(b.log), b.backend);
    ASSERT_TRUE(app);
    ApplicationHandle handle = app->handle().clone();
    // A clone shares the application state, so the count is at least two.
    EXPECT_GE(handle.use_count(), 2);
    EXPECT_EQ(run_app_until_exit(std::move(*app), {}), 0);
    worker.join();
    EXPECT_TRUE(cleanedOnLoop);
    EXPECT_TRUE(returnedAfterClean);
    // Cleanup empties resource stores but does not close windows.
    EXPECT_EQ(handle.window_labels(), std::vector<std::string>{"main"});  // the window stays
}

TEST(ApplicationHandle, CleanupWithoutARunningLoopHappensAtOnce) {
    Built b;
    auto app = build_app(new_app_builder(), test_context(b.log), b.backend);
    ASSERT_TRUE(app);
    auto handle = app->handle().clone();
    handle.resources().add(std::make_shared<int>(1));
    // With no loop running, the cleanup happens on the calling thread before the call returns.
    std::thread([&] { handle.cleanup_before_exit(); }).join();
    EXPECT_EQ(handle.resources().size(), 0u);
}

// State is keyed by type. The first manage wins and a second value of the same type is refused. A
// clone sees the same stored value.
TEST(ApplicationHandle, ManagedStateIsKeptByTypeAndTheFirstValueStays) {
    ApplicationHandle handle(std::make_shared<detail::AppShared>());
    EXPECT_EQ(handle.state<const int>(), nullptr);
    EXPECT_TRUE(handle.manage(std::make_shared<const int>(7)));
    EXPECT_FALSE(handle.manage(std::make_shared<const int>(8)));
    EXPECT_EQ(*handle.state<const int>(), 7);
    EXPECT_EQ(*handle.clone().state<const int>(), 7);
}

}  // namespace
}  // namespace velmora::shell
