// The shared, reference-counted handle to the running application. Copies share one state;
// a handle may move to and be used from any thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/acl/access_authority.hpp"
#include "platform/config/app_settings.hpp"
#include "platform/config/package_details.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/rgba_icon.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/builder.hpp"
#include "platform/shell/plugin_store.hpp"
#include "platform/shell/resource_table.hpp"

namespace velmora::shell {

namespace detail {

struct WindowRecord {
    std::string label;
    ResourceTable resources;
    ResourceTable webviewResources;
};

// Named event listeners that pages register through the event plugin.
class EventListeners {
public:
    std::uint32_t listen(std::string event, std::string window);
    bool unlisten(std::string_view event, std::uint32_t id);
    std::size_t count(std::string_view event) const;

private:
    struct Listener {
        std::uint32_t id;
        std::string window;
    };
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
    std::uint32_t next_ = 1;
};

struct AppShared {
    config::AppSettings settings;
    config::PackageDetails packageDetails;
    std::optional<std::vector<std::uint8_t>> auxBytes;
    std::optional<shell::RgbaIcon> defaultWindowIcon;
    std::unique_ptr<shell::Assets> assets;
    std::optional<std::vector<std::string_view>> auxList;

    // Every page command is judged under this lock.
    std::mutex authorityMutex;
    acl::AccessAuthority authority;

    InvokeKey invokeKey{};
    CommandHandler commandHandler;
    std::vector<std::string> args;

    PluginStore plugins;
    EventListeners listeners;
    ResourceTable resources;

    mutable std::mutex windowsMutex;
    std::vector<std::shared_ptr<WindowRecord>> windows;

    mutable std::mutex stateMutex;
    std::unordered_map<std::type_index, std::shared_ptr<const void>> managed;

    std::shared_ptr<Backend> backend;
    std::atomic<bool> setupDone{false};
};

}  // namespace detail

class ApplicationHandle {
public:
    explicit ApplicationHandle(std::shared_ptr<detail::AppShared> shared) : shared_(std::move(shared)) {}

    // Adds one owner to the shared state.
    ApplicationHandle clone() const { return *this; }

    // Keeps `value` as the application's state of type T; the first value of a type stays.
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        std::lock_guard lock(shared_->stateMutex);
        return shared_->managed.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The state of type T, or null when none is managed.
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lock(shared_->stateMutex);
        auto it = shared_->managed.find(std::type_index(typeid(T)));
        if (it == shared_->managed.end()) return nullptr;
        return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(it->second));
    }

    const config::AppSettings& config() const noexcept { return shared_->settings; }
    const config::PackageDetails& package_info() const noexcept { return shared_->packageDetails; }
    // The command line as the platform recorded it at start, the first element naming the program.
    const std::vector<std::string>& args() const noexcept { return shared_->args; }
    const shell::Assets& assets() const noexcept { return *shared_->assets; }

    std::vector<std::string> window_labels() const;
    std::vector<std::string> plugin_names() const { return shared_->plugins.names(); }
    bool setup_done() const noexcept { return shared_->setupDone.load(); }

    ResourceTable& resources() const noexcept { return shared_->resources; }
    // A window's resource tables: its own and its web view's; null for an unknown label.
    std::shared_ptr<detail::WindowRecord> window(std::string_view label) const;

    // The platform's clean-up before exit: releases the resource tables of the application,
    // its windows and their web views (the windows stay). It runs on the event loop's thread;
    // from another thread this call waits for it.
    void cleanup_before_exit() const;

    // How many handles share the state.
    long use_count() const noexcept { return shared_.use_count(); }

    detail::AppShared& shared() const noexcept { return *shared_; }

private:
    std::shared_ptr<detail::AppShared> shared_;
};

}  // namespace velmora::shell
