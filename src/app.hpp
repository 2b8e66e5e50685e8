// The program's start: assembling the application on the window-shell platform and running it.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/builder.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/check/check_for_update.hpp"
#include "update/install/install_update.hpp"

namespace velmora::app {

inline constexpr std::string_view context_thread_name = "velmora-context";
inline constexpr std::size_t context_thread_stack = std::size_t{8} * 1024 * 1024;

inline constexpr std::string_view thread_failure_text = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_failure_line =
    "the compiled-in application context failed during its creation\n";
inline constexpr std::string_view run_failure_text = "error while running the application";

// How long the update task waits before it asks the update endpoint.
inline constexpr std::chrono::seconds update_delay{6};

enum class RunState : unsigned char { notStarted, running, finished, cutShort };

// The background update task's own record, owned by the task until its end.
struct UpdateTask {
    shell::ApplicationHandle appHandle;
    RunState runState = RunState::notStarted;
};

// What the update task takes from outside the program. The program reads it from the process
// once, in on_setup; a test gives its own.
struct UpdateInputs {
    std::chrono::nanoseconds delay = update_delay;
    update::NetworkInputs network;    // the system store, the user's Internet Settings
    update::HandoverFolders folders;  // the temporary folder ($TMPDIR), SYSTEMROOT
    std::uint64_t releaseLimit = UINT64_MAX;  // the most bytes of release held in memory
};

// The process's own: the system store, the user's Internet Settings (Windows), its temporary
// folder, SYSTEMROOT, and as the release limit half of the machine's physical memory, so that
// an endless release fails the download long before the system runs short (where the system
// does not say, no limit but the address space's).
UpdateInputs process_update_inputs();

// Waits `inputs.delay` holding its worker, checks once and, for an offered release, has it
// downloaded, verified and installed. Every error is dropped without a word; a fault releases
// what the task holds, marks it cut short and is left to the runtime.
boost::asio::awaitable<void> update_task(UpdateTask task, UpdateInputs inputs);

// The check, and the download and hand-over of an offered release, once; every error is
// dropped.
boost::asio::awaitable<void> check_and_install(const shell::ApplicationHandle& app, const UpdateInputs& inputs);

// Starts update_task for a clone of `app` on `rt` and detaches it.
void start_update_task(shell::ApplicationHandle& app, runtime::Runtime& rt, UpdateInputs inputs);

// The set-up hook: starts the background update task on the global runtime with the process's
// inputs and returns success at once.
Result<void> on_setup(shell::ApplicationHandle& app);

// Builds the context on a thread of its own, builds the application with `setup` as its set-up
// hook and runs it; never returns. Every start-up failure ends the process with status 101.
[[noreturn]] void run_with_setup(shell::SetupHook setup);

// run_with_setup with on_setup.
[[noreturn]] void run();

// The process entry: calls run, nothing else.
[[noreturn]] void entry_point();

}  // namespace velmora::app
