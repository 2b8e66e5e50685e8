/*
 * Builds the application from a builder, a context and a backend, then drives it through
 * AppRuntime, which the backend calls on readiness, on window destruction and on page messages.
 * build_app fills one AppShared, attaches the AppRuntime to the backend, creates the event loop,
 * registers the built-in plugins and initialises the stored ones; the App it returns owns the
 * AppRuntime. run_app_until_exit stores the run-event callback and runs the backend's loop. A
 * set-up error raised on Ready is kept in `fatal` and becomes status 101 once the loop returns.
 */
#include "platform/shell/app.hpp"

#include <algorithm>

#include "platform/os/process.hpp"
#include "platform/shell/core_plugins.hpp"
#include "platform/shell/fixed_runtime.hpp"
#include "platform/shell/page_channel.hpp"

namespace velmora::shell {

namespace detail {

class AppRuntime final : public BackendEvents {
public:
    explicit AppRuntime(std::shared_ptr<AppShared> shared) : handle(std::move(shared)) {}
    // Undoes the attach made in build_app; it is skipped when the shared state holds no backend.
    ~AppRuntime() override {
        if (handle.shared().backend) backend().detach();
    }

    void loop_ready() override {
        auto ready = handle_ready_steps();
        // A failed set-up forwards no Ready event. The error waits in `fatal` until
        // run_app_until_exit prints it after the loop quits.
        if (!ready) {
            fatal = std::move(ready).error();
            backend().quit(101);
            return;
        }
        RunEvent event{RunEvent::Kind::ready};
        handle.shared().plugins.forward_event(handle, event);
        if (callback) callback(handle, event);
    }

    void window_destroyed(std::string_view label) override {
        auto& shared = handle.shared();
        bool last = false;
        {
            std::lock_guard lock(shared.windowsMutex);
            // Only the shared list drops the record. Holders of the shared_ptr returned by
            // ApplicationHandle::window keep it alive.
            std::erase_if(shared.windows, [&](const auto& window) { return window->label == label; });
            last = shared.windows.empty();
        }
        // The exit sequence starts only when the last window closes, and never once a fatal set-up
        // error has already quit the loop.
        if (!last || fatal) return;
        // Plugins and then the callback may set exitPrevented, or change exitCode. For example, a
        // callback setting exitCode to 3 makes the exit event carry 3 and calls quit(3).
        RunEvent request{RunEvent::Kind::exitRequested, 0};
        shared.plugins.forward_event(handle, request);
        if (callback) callback(handle, request);
        if (request.exitPrevented) return;
        RunEvent exit{RunEvent::Kind::exit, request.exitCode};
        shared.plugins.forward_event(handle, exit);
        if (callback) callback(handle, exit);
        backend().quit(request.exitCode);
    }

    void page_message(const PageMessage& message, Reply reply) override {
        handle_page_message(handle, message, reply);
    }

    Result<void> handle_ready_steps() {
        auto& shared = handle.shared();
        // This is set before any window is created, so setup_done() reads true even when the
        // window creation below fails.
        shared.setupDone = true;
        for (const auto& window : shared.settings.app.windows)
            if (window.create) TRY(create_configured_window(handle, window));
        shared.assets->prepare_assets(handle);
        // The hook is taken out only after the windows and assets step succeeded; an earlier error
        // leaves it in its slot. Once taken, the slot is empty, so a second call of handle_ready
        // runs no hook.
        auto hook = std::exchange(setupHook, nullptr);
        if (hook) TRY(hook(handle));
        return {};
    }

    Backend& backend() { return *handle.shared().backend; }

    ApplicationHandle handle;
    SetupHook setupHook;
    RunEventCallback callback;
    std::optional<Error> fatal;
};

}  // namespace detail

App::App(std::unique_ptr<detail::AppRuntime> runtime) : runtime_(std::move(runtime)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

ApplicationHandle& App::handle() { return runtime_->handle; }

namespace {

// The plugin is initialised before it is stored. One whose initialise fails is never registered,
// and the build stops.
Result<void> register_core_plugin(ApplicationHandle& app, PluginBox plugin) {
    auto& shared = app.shared();
    TRY(PluginStore::initialise(*plugin, app, shared.settings.plugins));
    shared.plugins.register_plugin(std::move(plugin));
    return {};
}

}  // namespace

Result<App> build_app(AppBuilder builder, shell::AppContext context, std::shared_ptr<Backend> backend) {
    // Internal tables and the application manager.
    auto shared = std::make_shared<detail::AppShared>();
    shared->settings = std::move(context.settings);
    shared->packageDetails = std::move(context.packageDetails);
    shared->auxBytes = std::move(context.auxBytes);
    shared->defaultWindowIcon = context.defaultWindowIcon;
    shared->assets = std::move(context.assets);
    shared->auxList = std::move(context.auxList);
    shared->authority = std::move(context.authority);
    shared->invokeKey = builder.invokeKey;
    shared->commandHandler = std::move(builder.commandHandler);
    shared->args = os::recorded_args();
    shared->backend = std::move(backend);
    // Builder plugins are stored first, before any built-in one, and are not initialised until
    // initialise_plugins at the end.
    for (auto& plugin : builder.plugins) shared->plugins.register_plugin(std::move(plugin));

    auto runtime = std::make_unique<detail::AppRuntime>(shared);
    runtime->setupHook = std::move(builder.setupHook);
    // The runtime is attached before the event loop is created, so the loop's callbacks can reach
    // it.
    shared->backend->attach(*runtime);
    ApplicationHandle& app = runtime->handle;

    // On any failed step from here on, `runtime` is destroyed on return and its destructor
    // detaches it from the backend.
    TRY(apply_fixed_runtime_folder(shared->settings.bundle.windowsPackaging.webEngineInstallMode, os::current_exe()));

    EventLoopOptions options;
    options.anyThread = builder.anyThread;
    options.identifier = shared->settings.identifier;
    options.assets = shared->assets.get();
    options.defaultWindowIcon = shared->defaultWindowIcon;
    TRY(shared->backend->create_event_loop(options));

    for (auto name : core_plugin_names) TRY(register_core_plugin(app, create_core_plugin(name)));
    TRY(register_core_plugin(app, create_channel_plugin()));

    TRY(shared->plugins.initialise_plugins(app, shared->settings.plugins));
    return App(std::move(runtime));
}

Result<void> create_configured_window(ApplicationHandle& app, const config::WindowSettings& settings) {
    auto& shared = app.shared();
    auto record = std::make_shared<detail::WindowRecord>();
    record->label = settings.label;
    {
        // The duplicate check and the insertion share one lock, so two concurrent creations of the
        // same label cannot both pass.
        std::lock_guard lock(shared.windowsMutex);
        for (const auto& window : shared.windows)
            if (window->label == settings.label)
                return fail("a window with label `" + settings.label + "` already exists");
        shared.windows.push_back(record);
    }
    WindowRequest request;
    request.settings = &settings;
    auto scripts = page_start_scripts(app, settings.label, shared.backend->page_transport_script());
    request.senderScript = std::move(scripts.sender);
    request.initScripts = std::move(scripts.page);
    auto created = shared.backend->create_window(request);
    // A failed creation removes the record again, which frees the label for a later attempt.
    if (!created) {
        std::lock_guard lock(shared.windowsMutex);
        std::erase(shared.windows, record);
        return created;
    }
    return {};
}

Result<void> handle_ready(App& app) { return app.runtime().handle_ready_steps(); }

int run_app_until_exit(App app, RunEventCallback callback) {
    auto& runtime = app.runtime();
    runtime.callback = std::move(callback);
    const int status = runtime.backend().run();
    // A fatal set-up error overrides whatever status the backend's loop returned.
    if (runtime.fatal) {
        os::print_stderr("Failed to setup app: " + runtime.fatal->text() + "\n");
        return 101;
    }
    return status;
}

void run_app(App app, RunEventCallback callback) {
    os::exit_process(run_app_until_exit(std::move(app), std::move(callback)));
}

}  // namespace velmora::shell
