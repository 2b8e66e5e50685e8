// Building and running the application: the build steps, the Ready sequence and the event loop.
#pragma once

#include <functional>
#include <memory>

#include "base/result.hpp"
#include "platform/config/window_settings.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/builder.hpp"

namespace velmora::shell {

using RunEventCallback = std::function<void(ApplicationHandle&, RunEvent&)>;

namespace detail {
class AppRuntime;
}

// A built application, ready to run.
class App {
public:
    explicit App(std::unique_ptr<detail::AppRuntime> runtime);
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    ApplicationHandle& handle();

    detail::AppRuntime& runtime() { return *runtime_; }

private:
    std::unique_ptr<detail::AppRuntime> runtime_;
};

// Builds in a fixed order: internal tables from the builder and the context; the fixed-runtime
// web-engine folder; the event loop and web-view runtime; the built-in plugins, each initialised
// as it is registered, then the page-channel plugin; then every stored plugin initialised in
// store order, the builder's first. Any error fails the build.
Result<App> build_app(AppBuilder builder, shell::AppContext context, std::shared_ptr<Backend> backend);

// The window with its web view, as its settings describe it.
Result<void> create_configured_window(ApplicationHandle& app, const config::WindowSettings& settings);

// On the Ready event: marks set-up done, creates every configured window whose "create" is
// true (the first error ends the walk), prepares the assets, then takes the set-up hook out of
// its slot and calls it once.
Result<void> handle_ready(App& app);

// Runs the event loop on the calling thread and gives the exit status: 0 when the last window
// is gone and the callback lets the application exit; 101 after a fatal set-up failure, whose
// "Failed to setup app: " line goes to the standard error stream.
int run_app_until_exit(App app, RunEventCallback callback);

// The same, ending the process with that status.
[[noreturn]] void run_app(App app, RunEventCallback callback);

}  // namespace velmora::shell
