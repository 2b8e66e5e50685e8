/*
 * Implements the per-event listener registry and ApplicationHandle's window lookups and pre-exit
 * clean-up. Listener ids come from one counter shared by all events, starting at 1, and each event
 * keeps its own list. Clean-up clears the application's and every window's resource tables on the
 * loop thread. From any other thread it posts that work and waits, and an atomic claim ensures
 * that only one side runs it.
 */
#include "platform/shell/app_handle.hpp"

#include <chrono>
#include <future>

namespace velmora::shell {

namespace detail {

std::uint32_t EventListeners::listen(std::string event, std::string window) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_++;
    listeners_[std::move(event)].push_back(Listener{id, std::move(window)});
    return id;
}

bool EventListeners::unlisten(std::string_view event, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return false;
    auto& list = it->second;
    for (auto listener = list.begin(); listener != list.end(); ++listener) {
        if (listener->id == id) {
            list.erase(listener);
            // An event whose last listener leaves is removed, so the map keeps no empty lists and
            // count gives 0 for it.
            if (list.empty()) listeners_.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t EventListeners::count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(event);
    return it == listeners_.end() ? 0 : it->second.size();
}

}  // namespace detail

std::vector<std::string> ApplicationHandle::window_labels() const {
    std::lock_guard lock(shared_->windowsMutex);
    std::vector<std::string> labels;
    for (const auto& window : shared_->windows) labels.push_back(window->label);
    return labels;
}

std::shared_ptr<detail::WindowRecord> ApplicationHandle::window(std::string_view label) const {
    std::lock_guard lock(shared_->windowsMutex);
    for (const auto& window : shared_->windows)
        if (window->label == label) return window;
    return nullptr;
}

namespace {

void release_resource_tables(detail::AppShared& shared) {
    shared.resources.clear();
    // Windows are copied under the lock and cleared outside it, so windowsMutex is not held while
    // the tables are cleared.
    std::vector<std::shared_ptr<detail::WindowRecord>> windows;
    {
        std::lock_guard lock(shared.windowsMutex);
        windows = shared.windows;
    }
    for (auto& window : windows) {
        window->resources.clear();
        window->webviewResources.clear();
    }
}

}  // namespace

void ApplicationHandle::cleanup_before_exit() const {
    auto& backend = shared_->backend;
    // With no backend, or when already on the loop thread, the tables are cleared right here.
    // Posting and then waiting from the loop thread would wait on itself.
    if (!backend || backend->on_loop_thread()) {
        release_resource_tables(*shared_);
        return;
    }
    // Exactly one of the loop and this thread runs the clean-up: the loop when it is alive,
    // this thread when the loop has stopped without running the queued task.
    struct Task {
        std::atomic<bool> claimed{false};
        std::promise<void> done;
    };
    auto task = std::make_shared<Task>();
    auto future = task->done.get_future();
    auto shared = shared_;
    const bool queued = backend->post_to_loop([task, shared] {
        if (task->claimed.exchange(true)) return;
        release_resource_tables(*shared);
        task->done.set_value();
    });
    // When the loop refuses the task, this thread does the clean-up itself.
    if (!queued) {
        release_resource_tables(*shared_);
        return;
    }
    // Every 100 ms this checks whether the loop has stopped. If it has and the queued task never
    // claimed the work, this thread claims it and cleans up. If the task claimed it first, the
    // wait goes on until the task sets `done`.
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!backend->loop_running() && !task->claimed.exchange(true)) {
            release_resource_tables(*shared_);
            return;
        }
    }
}

}  // namespace velmora::shell
