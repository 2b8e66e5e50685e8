#include "src/app.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "context/build_context.hpp"
#include "platform/os/process.hpp"
#include "platform/os/thread.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/native_backend.hpp"
#include "update/service/update_service.hpp"

namespace velmora::app {

namespace {

// Entering or re-entering the task after one of its waits.
void resume(UpdateTask& task) {
    switch (task.runState) {
        case RunState::notStarted:
            task.runState = RunState::running;
            return;
        case RunState::running:
            return;
        case RunState::finished:
            os::print_stderr(resumed_finished_task);
            std::abort();
        case RunState::cutShort:
            os::print_stderr(resumed_cut_short_task);
            std::abort();
    }
    std::abort();
}

void release(shell::ApplicationHandle& handle) { [[maybe_unused]] auto dropped = std::move(handle); }

boost::asio::awaitable<void> walk_update_road(UpdateTask& task, const detail::UpdateRoad& road) {
    // A plain sleep: this worker does nothing else meanwhile, the others go on.
    runtime::sleep_blocking(road.delay);

    std::optional<update::UpdateDescriptor> offered;
    {
        auto client = road.getClient(task.appHandle);
        if (!client) co_return;
        // The check owns the client and releases it as it completes. Its call stays out of the
        // co_await: g++ 12 destroys by-value aggregates made inside one twice.
        auto checking = road.check(std::move(*client));
        auto checked = co_await std::move(checking);
        resume(task);
        if (!checked || !*checked) co_return;
        offered = std::move(**checked);
    }

    const update::DownloadProgress ignoreProgress = [](std::size_t, std::optional<std::uint64_t>) {};
    const update::DownloadFinished ignoreFinish = [] {};
    {
        auto installing = road.fetchAndInstall(*offered, ignoreProgress, ignoreFinish);
        [[maybe_unused]] auto installed = co_await std::move(installing);
        resume(task);
    }
    offered.reset();
}

}  // namespace

namespace detail {

boost::asio::awaitable<void> run_update_task(UpdateTask& task, UpdateRoad road) {
    resume(task);
    try {
        co_await walk_update_road(task, road);
    } catch (...) {
        // What the road held is gone with its frames; the fault itself is the runtime's.
        task.runState = RunState::cutShort;
        release(task.appHandle);
        throw;
    }
    release(task.appHandle);
    task.runState = RunState::finished;
}

}  // namespace detail

boost::asio::awaitable<void> update_task(UpdateTask task) {
    auto running = detail::run_update_task(task, detail::update_road());
    co_await std::move(running);
}

Result<void> on_setup(shell::ApplicationHandle& app) {
    UpdateTask task{app.clone(), RunState::notStarted};
    auto joinHandle = runtime::spawn(runtime::global(), update_task(std::move(task)));
    std::move(joinHandle).detach();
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
    auto context = thread->join();
    if (!context || !*context) {
        os::print_stderr(context_failure_line);
        os::exit_process(101);
    }

    auto app = shell::build_app(std::move(builder), std::move(**context), shell::create_native_backend());
    if (!app) {
        os::print_stderr(std::string(run_failure_text) + ": " + app.error().debug() + "\n");
        os::exit_process(101);
    }
    shell::run_app(std::move(*app), [](shell::ApplicationHandle&, shell::RunEvent&) {});
}

void run() { run_with_setup(&on_setup); }

void entry_point() { run(); }

}  // namespace velmora::app
