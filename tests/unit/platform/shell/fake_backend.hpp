// A backend without a display: records what the platform asks of it and runs a loop of
// queued tasks on the thread that calls run().
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/app_context.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/backend.hpp"

namespace velmora::shell::testing {

// Shared, ordered record written by the backend, assets and plugins. Tests compare its entries to
// see what happened and in which order.
struct Log {
    std::vector<std::string> entries;
    void add(std::string entry) { entries.push_back(std::move(entry)); }
};

class FakeBackend final : public Backend {
public:
    explicit FakeBackend(Log& log) : log_(log) {}

    // When set, create_event_loop logs and then fails with this error, and the loop thread is not
    // recorded.
    std::optional<Error> loopError;
    std::optional<std::string> failWindow;  // label whose creation fails
    // When true, run() reports each created window as destroyed right after loop_ready, so a test
    // need not close windows itself.
    bool closeWindowsAfterReady = true;
    std::string fixedRuntimeSeen;  // the variable as the loop saw it
    // One entry per window created without failure, in creation order, holding the init scripts
    // that window was given.
    std::vector<std::vector<std::string>> scripts;

    // The variable is read when the loop is created, so tests see what the fixed runtime setting
    // had done by then. An unset variable is stored as an empty string.
    Result<void> create_event_loop(const EventLoopOptions& options) override {
        const char* value = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        fixedRuntimeSeen = value ? value : "";
        log_.add("event loop for " + options.identifier);
        if (loopError) return fail(*loopError);
        // The creating thread counts as the loop thread, so on_loop_thread is already true there
        // before run() starts.
        loopThread_ = std::this_thread::get_id();
        return {};
    }

    Result<void> create_window(const WindowRequest& request) override {
        log_.add("window " + request.settings->label);
        // Only the configured label fails. Its attempt is still logged, but it is not added to
        // labels_ or scripts.
        if (failWindow == request.settings->label) return fail("window " + request.settings->label + " failed");
        labels_.push_back(request.settings->label);
        scripts.push_back(request.initScripts);
        return {};
    }

    // The loop only ends after quit() sets quit_, so the value returned is always the status
    // passed to quit().
    int run() override {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
            loopThread_ = std::this_thread::get_id();
        }
        // Called without holding mutex_, so its handlers can call post_to_loop or quit, which lock
        // it.
        events_->loop_ready();
        // Skipped if loop_ready already called quit. The loop walks a copy of labels_, so a
        // destroy handler that creates a window, which appends to labels_, does not disturb the
        // walk.
        if (closeWindowsAfterReady && !quit_)
            for (auto labels = labels_; const auto& label : labels) events_->window_destroyed(label);
        while (!quit_) {
            std::unique_lock lock(mutex_);
            // Sleeps until a task is posted or quit is called. The predicate also covers spurious
            // wakeups.
            wake_.wait(lock, [&] { return !tasks_.empty() || quit_; });
            while (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                // The lock is released while a task runs, so the task can post more tasks or call
                // quit without deadlocking.
                lock.unlock();
                task();
                lock.lock();
            }
        }
        std::lock_guard lock(mutex_);
        running_ = false;
        return status_;
    }

    void quit(int status) override {
        std::lock_guard lock(mutex_);
        status_ = status;
        quit_ = true;
        wake_.notify_all();
    }

    // A default-constructed thread id matches no running thread, so this is false until
    // create_event_loop or run records a thread.
    bool on_loop_thread() const override { return std::this_thread::get_id() == loopThread_; }
    bool loop_running() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }
    // Tasks are refused before run() starts and after it returns. This lets tests see how the
    // platform handles a loop that is not running.
    bool post_to_loop(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        tasks_.push_back(std::move(task));
        wake_.notify_all();
        return true;
    }
    // A transport that resolves each message to the message itself.
    std::string page_transport_script() const override { return "(message) => Promise.resolve(message)"; }

    // Lets a test fire backend events directly, without going through run().
    BackendEvents& events() { return *events_; }

private:
    Log& log_;
    std::vector<std::string> labels_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool quit_ = false;
    int status_ = -1;
    std::thread::id loopThread_;
};

// Assets with no content: reads give nothing and every listing is empty. Only prepare_assets
// leaves a log entry.
class FakeAssets final : public shell::Assets {
public:
    explicit FakeAssets(Log& log) : log_(log) {}
    void prepare_assets(ApplicationHandle&) const override { log_.add("prepare assets"); }
    std::optional<std::vector<std::uint8_t>> read_asset(std::string_view) const override { return std::nullopt; }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const override { return {}; }
    std::vector<shell::ContentPolicyHash> content_policy_hashes(std::string_view) const override { return {}; }

private:
    Log& log_;
};

// A plugin that logs its initialisation with the settings it was given.
class RecordingPlugin final : public Plugin {
public:
    // released, if given, is incremented on destruction so tests can see when the plugin was
    // dropped. error, if given, makes initialise fail with that text after logging.
    RecordingPlugin(std::string name, Log& log, int* released = nullptr, std::optional<std::string> error = {})
        : name_(std::move(name)), log_(log), released_(released), error_(std::move(error)) {}
    ~RecordingPlugin() override {
        if (released_) ++*released_;
    }
    std::string_view name() const override { return name_; }
    Result<void> initialise(ApplicationHandle&, const nlohmann::json& settings) override {
        log_.add("init " + name_ + " " + settings.dump());
        if (error_) return fail(*error_);
        return {};
    }

private:
    std::string name_;
    Log& log_;
    int* released_;
    std::optional<std::string> error_;
};

// Window settings with only the label and the create flag set; every other field keeps its
// default.
inline config::WindowSettings window(std::string label, bool create = true) {
    config::WindowSettings settings;
    settings.label = std::move(label);
    settings.create = create;
    return settings;
}

// A minimal context: a fixed identifier, the given windows (a single "main" by default) and
// FakeAssets writing to the same log.
inline shell::AppContext test_context(Log& log, std::vector<config::WindowSettings> windows = {window("main")}) {
    shell::AppContext context;
    context.settings.identifier = "com.velmora.test";
    context.settings.app.windows = std::move(windows);
    context.assets = std::make_unique<FakeAssets>(log);
    return context;
}

}  // namespace velmora::shell::testing
