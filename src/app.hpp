// The program's start: assembling the application on the window-shell platform and running it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/builder.hpp"
#include "update/check/endpoint_loop.hpp"
#include "update/check/update_client.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace velmora::app {

inline constexpr std::string_view context_thread_name = "velmora-context";
inline constexpr std::size_t context_thread_stack = std::size_t{8} * 1024 * 1024;

inline constexpr std::string_view thread_failure_text = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_failure_line =
    "the compiled-in application context failed during its creation\n";
inline constexpr std::string_view run_failure_text = "error while running the application";

// The set-up hook: starts the background update task on the global runtime, detaches it
// and returns success at once.
Result<void> on_setup(shell::ApplicationHandle& app);

// How long the update task waits before it asks the update endpoint.
inline constexpr std::chrono::seconds update_delay{6};

enum class RunState : unsigned char { notStarted, running, finished, cutShort };

// The background update task's own record, owned by the task until its end.
struct UpdateTask {
    shell::ApplicationHandle appHandle;
    RunState runState = RunState::notStarted;
};

// Written before the process stops when a finished or cut-short task is run again.
inline constexpr std::string_view resumed_finished_task = "update task resumed after it finished\n";
inline constexpr std::string_view resumed_cut_short_task = "update task resumed after a fault cut it short\n";

// Waits `update_delay` holding its worker, checks once and, for an offered release, has it
// downloaded, verified and installed. Every error is dropped without a word; a fault releases
// what the task holds, marks it cut short and is left to the runtime.
boost::asio::awaitable<void> update_task(UpdateTask task);

namespace detail {

// The steps of the update road; the product's are update_road().
struct UpdateRoad {
    std::chrono::nanoseconds delay = update_delay;
    std::function<Result<update::UpdateClient>(const shell::ApplicationHandle&)> getClient;
    std::function<boost::asio::awaitable<update::CheckResult>(update::UpdateClient)> check;
    std::function<boost::asio::awaitable<Result<void>>(const update::UpdateDescriptor&, update::DownloadProgress,
                                                       update::DownloadFinished)>
        fetchAndInstall;
};

// get_update_client, check_for_update and fetch_and_install_update after update_delay.
UpdateRoad update_road();

// update_task's body over `road`, on a task that outlives it (tests look at it afterwards).
boost::asio::awaitable<void> run_update_task(UpdateTask& task, UpdateRoad road);

}  // namespace detail

// Builds the context on a thread of its own, builds the application with `setup` as its set-up
// hook and runs it; never returns. Every start-up failure ends the process with status 101.
[[noreturn]] void run_with_setup(shell::SetupHook setup);

// run_with_setup with on_setup.
[[noreturn]] void run();

// The process entry: calls run, nothing else.
[[noreturn]] void entry_point();

}  // namespace velmora::app
