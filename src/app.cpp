/*
 * Assembles and runs the application and its background update check. run_with_setup builds the
 * context on a thread of its own, then builds the app with the setup hook and runs it. on_setup
 * spawns update_task on the global runtime with inputs read from the process, and detaches it. The
 * task holds a clone of the application handle and lets it go on both its normal and its faulting
 * path.
 */
#include "src/app.hpp"

#include <optional>
#include <string>
#include <utility>

#include "context/build_context.hpp"
#include "platform/os/environment.hpp"
#include "platform/os/physical_memory.hpp"
#include "platform/os/internet_settings.hpp"
#include "platform/os/process.hpp"
#include "platform/os/temp_folder.hpp"
#include "platform/os/thread.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/native_backend.hpp"
#include "update/service/update_service.hpp"

namespace velmora::app {

namespace {

// Moves the handle into a local that is destroyed as this call returns, so the task lets go of it
// here rather than at the end of its frame.
void release(shell::ApplicationHandle& handle) { [[maybe_unused]] auto dropped = std::move(handle); }

}  // namespace

UpdateInputs process_update_inputs() {
    const std::optional<std::uint64_t> memory = os::physical_memory_size();
    // With 16 GiB of physical memory the limit is 8 GiB; when the size is unknown, UINT64_MAX
    // leaves no limit.
    return {.delay = update_delay,
            .network = {.caFile = {}, .internetSettings = os::read_internet_settings()},
            .folders = {.temp = os::temp_folder(), .systemRoot = os::unicode_env("SYSTEMROOT")},
            .releaseLimit = memory ? *memory / 2 : UINT64_MAX};
}

boost::asio::awaitable<void> update_task(UpdateTask task, UpdateInputs inputs) {
    task.runState = RunState::running;
    // A plain sleep: this worker does nothing else meanwhile, the others go on.
    runtime::sleep_blocking(inputs.delay);
    try {
        co_await check_and_install(task.appHandle, inputs);
    } catch (...) {
        // What the steps held is gone with their frames; the fault itself is the runtime's.
        task.runState = RunState::cutShort;
        // Released before rethrowing, so the handle goes even when the fault propagates.
        release(task.appHandle);
        throw;
    }
    release(task.appHandle);
    task.runState = RunState::finished;
}

void start_update_task(shell::ApplicationHandle& app, runtime::Runtime& rt, UpdateInputs inputs) {
    // The task gets its own clone, so the caller keeps `app`.
    UpdateTask task{app.clone(), RunState::notStarted};
    auto joinHandle = runtime::spawn(rt, update_task(std::move(task), std::move(inputs)));
    // Nothing waits for the detached task, and its result is never read.
    std::move(joinHandle).detach();
}

Result<void> on_setup(shell::ApplicationHandle& app) {
    start_update_task(app, runtime::global(), process_update_inputs());
    return {};
}

void run_with_setup(shell::SetupHook setup) {
    auto builder = shell::new_app_builder();
    builder.register_plugin(update::create_update_plugin());
    builder.set_setup_hook(std::move(setup));

    auto thread = os::spawn_named_thread(std::string(context_thread_name), context_thread_stack,
                                         [assets = context::embedded_asset_store()]() mutable {
                                             return context::run_context_creation(std::move(assets));
                                         });
    if (!thread) {
        os::print_stderr(std::string(thread_failure_text) + ": " + thread.error().debug() + "\n");
        os::exit_process(101);
    }
    // Both the join's result and the value it carries must be present, or start-up ends.
    auto context = thread->join();
    if (!context || !*context) {
        os::print_stderr(context_failure_line);
        os::exit_process(101);
    }

    // The double dereference unwraps both layers down to the built context.
    auto app = shell::build_app(std::move(builder), std::move(**context), shell::create_native_backend());
    if (!app) {
        os::print_stderr(std::string(run_failure_text) + ": " + app.error().debug() + "\n");
        os::exit_process(101);
    }
    // The run-event handler ignores every event.
    shell::run_app(std::move(*app), [](shell::ApplicationHandle&, shell::RunEvent&) {});
}

void run() { run_with_setup(&on_setup); }

void entry_point() { run(); }

}  // namespace velmora::app
