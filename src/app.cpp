#include "src/app.hpp"

#include <string>

#include "context/app_context.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/os/process.hpp"
#include "platform/os/thread.hpp"
#include "platform/shell/app.hpp"
#include "update/service/update_service.hpp"

namespace velmora::app {

Result<void> on_setup(shell::ApplicationHandle&) { return {}; }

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

    auto app = shell::build_app(std::move(builder), std::move(**context), gtk::create_gtk_backend());
    if (!app) {
        os::print_stderr(std::string(run_failure_text) + ": " + app.error().debug() + "\n");
        os::exit_process(101);
    }
    shell::run_app(std::move(*app), [](shell::ApplicationHandle&, shell::RunEvent&) {});
}

void run() { run_with_setup(&on_setup); }

void entry_point() { run(); }

}  // namespace velmora::app
