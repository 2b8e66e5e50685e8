// The background update task over a road whose steps the test plays: what it calls, what
// it holds and when it lets go, its states, faults and the set-up hook that starts it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "src/app.hpp"
#include "update/check/release_manifest.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

// What the road's steps saw, in order.
struct Trace {
    // Each step of the road appends its name; the fetch step adds the release version.
    std::vector<std::string> steps;
    // The use count of the descriptor's hook, taken while the fetch runs.
    long hookOwnersDuringFetch = 0;
};

// How a played step answers: with an error, with no release, with an offer, or by throwing.
enum class Answer { error, noRelease, offer, fault };

// The hook captures a clone of the handle, so every live client, and any descriptor made from it,
// keeps the application owned. The tests read `use_count` to see when they are let go.
update::UpdateClient client_for(const shell::ApplicationHandle& app) {
    update::UpdateClient client;
    client.endpoints = {*url::parse_url("https://velmora.example/update/desktop/latest.json")};
    client.currentVersion = *semver::parse_version("1.0.0");
    client.beforeExitHook =
        std::make_shared<const std::function<void()>>([owner = app.clone()] { owner.cleanup_before_exit(); });
    return client;
}

// `trace` is captured by reference and must outlive the run. The 1 ms delay keeps the tests quick.
// Whatever the answers, the fetch never succeeds: it fails with a signature error or throws.
detail::UpdateRoad road(Trace& trace, bool clientFails, Answer check, Answer fetch) {
    detail::UpdateRoad r;
    r.delay = 1ms;
    r.getClient = [&trace, clientFails](const shell::ApplicationHandle& app) -> Result<update::UpdateClient> {
        trace.steps.push_back("client");
        if (clientFails) return fail("Updater does not have any endpoints set.");
        return client_for(app);
    };
    // The check takes the client by value. With an offer, the descriptor is built from the client
    // and so takes over its hook.
    r.check = [&trace, check](update::UpdateClient client) -> boost::asio::awaitable<update::CheckResult> {
        trace.steps.push_back("check");
        if (check == Answer::fault) throw std::runtime_error("check broke");
        if (check == Answer::error) co_return fail("Could not fetch a valid release JSON from the remote");
        if (check == Answer::noRelease) co_return std::nullopt;
        update::ReleaseManifest manifest;
        manifest.version = *semver::parse_version("1.0.1");
        update::PlatformArtifact artifact{*url::parse_url("https://velmora.example/setup.exe"), "sig"};
        co_return update::make_update_descriptor(client, manifest, artifact, nlohmann::json::object());
    };
    r.fetchAndInstall = [&trace, fetch](const update::UpdateDescriptor& descriptor, update::DownloadProgress progress,
                                        update::DownloadFinished finished) -> boost::asio::awaitable<Result<void>> {
        trace.steps.push_back("fetch " + descriptor.version);
        trace.hookOwnersDuringFetch = descriptor.beforeExitHook.use_count();
        // The fetch reports progress once with a known total and once without, then signals the
        // end before it fails.
        progress(4096, 8192);
        progress(4096, std::nullopt);
        finished();
        if (fetch == Answer::fault) throw std::runtime_error("download broke");
        co_return fail("The signature verification failed");
    };
    return r;
}

class UpdateTaskRun : public ::testing::Test {
protected:
    // Runs the task to its end on the test's runtime; the error is the fault, if any.
    Result<void> run(UpdateTask& task, detail::UpdateRoad r) {
        // Spawns the task on the fixture's two-worker runtime and waits for it. A thrown fault
        // shows up as the returned error.
        return runtime::spawn(rt_, detail::run_update_task(task, std::move(r))).join();
    }

    shell::ApplicationHandle app_{std::make_shared<shell::detail::AppShared>()};
    runtime::Runtime rt_{2};
};

TEST_F(UpdateTaskRun, WalksTheRoadOnceDropsEveryErrorAndReleasesItsHandle) {
    struct Case {
        const char* name;
        bool clientFails;
        Answer check;
        std::vector<std::string> steps;
    };
    // Every way the road can end short of a fault: no client, a failed check, no newer release, or
    // a failed installation.
    const Case cases[] = {
        {"no client", true, Answer::noRelease, {"client"}},
        {"the check fails", false, Answer::error, {"client", "check"}},
        {"no newer release", false, Answer::noRelease, {"client", "check"}},
        {"an offered release whose installation fails", false, Answer::offer, {"client", "check", "fetch 1.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        UpdateTask task{app_.clone()};
        EXPECT_EQ(task.runState, RunState::notStarted);
        ::testing::internal::CaptureStderr();
        // The fetch answer is an error, so the offered case ends in a failed installation rather
        // than a fault.
        auto ended = run(task, road(trace, c.clientFails, c.check, Answer::error));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "errors are dropped without a word";
        EXPECT_TRUE(ended);
        EXPECT_EQ(trace.steps, c.steps);
        EXPECT_EQ(task.runState, RunState::finished);
        // Only the fixture's own handle is left, so the task's clone and every hook copy are gone.
        EXPECT_EQ(app_.use_count(), 1) << "the task, its client and descriptor hold no handle any more";
    }
}

TEST_F(UpdateTaskRun, ReleasesTheClientOnceTheCheckCompletes) {
    Trace trace;
    UpdateTask task{app_.clone()};
    // The count of 1 shows the task let go of its client once the check ended, leaving the
    // descriptor as the hook's only owner.
    ASSERT_TRUE(run(task, road(trace, false, Answer::offer, Answer::error)));
    // Only the descriptor still shares the hook while the release is fetched.
    EXPECT_EQ(trace.hookOwnersDuringFetch, 1);
}

TEST_F(UpdateTaskRun, AFaultReleasesEverythingMarksTheTaskCutShortAndTheRuntimeGoesOn) {
    struct Case {
        Answer check;
        Answer fetch;
        const char* message;
    };
    // One fault is thrown while the task holds its client, the other while it holds the
    // descriptor.
    const Case cases[] = {
        {Answer::fault, Answer::error, "check broke"},     // while the task holds its client
        {Answer::offer, Answer::fault, "download broke"},  // while it holds the descriptor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Trace trace;
        UpdateTask task{app_.clone()};
        ::testing::internal::CaptureStderr();
        auto ended = run(task, road(trace, false, c.check, c.fetch));
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(ended);
        // A fault becomes this error, "task ended by a fault: " followed by the exception's
        // message. The message is also written to stderr.
        EXPECT_EQ(ended.error().text(), std::string("task ended by a fault: ") + c.message);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(task.runState, RunState::cutShort);
        EXPECT_EQ(app_.use_count(), 1);
    }
    Trace trace;
    UpdateTask next{app_.clone()};
    // A new task on the same runtime still runs to its end after the faults.
    EXPECT_TRUE(run(next, road(trace, false, Answer::noRelease, Answer::error)));
}

// The runtime has one worker, and the probe is spawned after the task. If the 200 ms delay blocks
// that worker, the probe cannot run before the task asks for its client.
TEST_F(UpdateTaskRun, SleepsOnItsWorkerRatherThanOnATimer) {
    runtime::Runtime one(1);
    std::atomic<bool> probeRan{false};
    bool probeRanBeforeClient = true;
    Trace trace;
    auto r = road(trace, true, Answer::noRelease, Answer::error);
    r.delay = 200ms;
    r.getClient = [&](const shell::ApplicationHandle&) -> Result<update::UpdateClient> {
        // Records whether the probe had run when the task reached its first step.
        probeRanBeforeClient = probeRan.load();
        return fail("no client");
    };
    UpdateTask task{app_.clone()};
    auto running = runtime::spawn(one, detail::run_update_task(task, std::move(r)));
    auto probe = runtime::spawn(one, [](std::atomic<bool>& ran) -> boost::asio::awaitable<void> {
        ran = true;
        co_return;
    }(probeRan));
    ASSERT_TRUE(std::move(running).join());
    ASSERT_TRUE(std::move(probe).join());
    EXPECT_FALSE(probeRanBeforeClient) << "the only worker ran another task during the wait";
}

void run_again(RunState state) {
    runtime::Runtime rt(1);
    Trace trace;
    // The task starts in the given state instead of `notStarted`.
    UpdateTask task{shell::ApplicationHandle(std::make_shared<shell::detail::AppShared>()), state};
    auto r = road(trace, true, Answer::noRelease, Answer::error);
    (void)runtime::spawn(rt, detail::run_update_task(task, std::move(r))).join();
}

TEST(UpdateTaskState, RunningAFinishedOrCutShortTaskAgainStopsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each death message tells which end state the task was resumed from.
    EXPECT_DEATH(run_again(RunState::finished), "update task resumed after it finished");
    EXPECT_DEATH(run_again(RunState::cutShort), "update task resumed after a fault cut it short");
}

TEST(OnSetup, StartsTheTaskWithAHandleOfItsOwnAndReturnsSuccessAtOnce) {
    shell::ApplicationHandle app(std::make_shared<shell::detail::AppShared>());
    const auto before = app.use_count();
    // `on_setup` returns at once while the task keeps running, so the count stays one higher after
    // the call.
    EXPECT_TRUE(on_setup(app));
    // The task's clone of the handle outlives the hook; it waits on the global runtime.
    EXPECT_EQ(app.use_count(), before + 1);
}

}  // namespace
}  // namespace velmora::app
