// The background update task on a runtime of the test's own, with the real update steps and
// nothing listening: what it holds and when it lets go, that it sleeps on its worker, and the
// start that the set-up hook makes.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "src/app.hpp"
#include "update/service/update_service.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An application whose update plugin has `endpoints`.
shell::ApplicationHandle application(const nlohmann::json& endpoints) {
    auto shared = std::make_shared<shell::detail::AppShared>();
    shared->packageDetails.name = "Velmora";
    shared->packageDetails.version = *semver::parse_version("1.0.0");
    shared->args = {"/opt/velmora/velmora"};
    shell::ApplicationHandle app(shared);
    nlohmann::json settings = {{"pubkey", std::string(152, 'A')}};
    if (!endpoints.empty()) settings["endpoints"] = endpoints;
    EXPECT_TRUE(update::create_update_plugin()->initialise(app, settings));
    return app;
}

// A port on loopback that refuses connections: bound, never listened on.
const nlohmann::json refused = {"https://127.0.0.1:1/update/desktop/latest.json"};

UpdateInputs quick_inputs() { return {.delay = 1ms, .network = {}, .folders = {}, .releaseLimit = UINT64_MAX}; }

TEST(UpdateTask, EndsQuietlyOnEveryErrorAndReleasesItsHandle) {
    struct Case {
        const char* name;
        nlohmann::json endpoints;
    };
    const Case cases[] = {
        {"no client: no endpoint", nlohmann::json::array()},
        {"the check fails: the connection is refused", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell::ApplicationHandle app = application(c.endpoints);
        runtime::Runtime rt(2);
        ::testing::internal::CaptureStderr();
        auto ended = runtime::spawn(rt, update_task(UpdateTask{app.clone()}, quick_inputs())).join();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "errors are dropped without a word";
        EXPECT_TRUE(ended);
        EXPECT_EQ(app.use_count(), 1) << "the task, its client and the client's hook hold no handle any more";
    }
}

TEST(UpdateTask, SleepsOnItsWorkerRatherThanOnATimer) {
    shell::ApplicationHandle app = application(nlohmann::json::array());
    runtime::Runtime one(1);
    UpdateInputs inputs = quick_inputs();
    inputs.delay = 200ms;
    const auto started = Clock::now();
    auto running = runtime::spawn(one, update_task(UpdateTask{app.clone()}, inputs));
    auto probe = runtime::spawn(one, []() -> boost::asio::awaitable<Clock::time_point> { co_return Clock::now(); }());
    ASSERT_TRUE(std::move(running).join());
    auto probed = std::move(probe).join();
    ASSERT_TRUE(probed);
    EXPECT_GE(*probed - started, 200ms) << "the only worker ran another task during the wait";
}

TEST(StartUpdateTask, StartsTheTaskWithAHandleOfItsOwnAndReturnsAtOnce) {
    shell::ApplicationHandle app = application(refused);
    const auto before = app.use_count();
    runtime::Runtime rt(2);
    UpdateInputs inputs = quick_inputs();
    inputs.delay = 100ms;
    start_update_task(app, rt, inputs);
    // The task's clone of the handle outlives the start; it is let go when the task ends.
    EXPECT_EQ(app.use_count(), before + 1);
    const auto limit = Clock::now() + 30s;
    while (app.use_count() != before && Clock::now() < limit) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(app.use_count(), before);
}

TEST(ProcessUpdateInputs, TheSystemStoreTheTemporaryFolderSixSecondsAndHalfThePhysicalMemory) {
    const UpdateInputs inputs = process_update_inputs();
    EXPECT_EQ(inputs.delay, 6s);
    EXPECT_EQ(inputs.network.caFile, "");
    EXPECT_FALSE(inputs.folders.temp.empty());
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
    const std::uint64_t physical = status.ullTotalPhys;
#else
    const std::uint64_t physical =
        static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
    EXPECT_EQ(inputs.releaseLimit, physical / 2);
}

}  // namespace
}  // namespace velmora::app
