/*
 * Implements the built-in plugins, the channel plugin and the per-document channel queues. A
 * CorePlugin keeps only its name and routes by it: "app" answers package facts, "event" adds or
 * removes listeners in the shared listener store, and "resources" closes a resource id, while the
 * other built-in names answer no command here. The channel plugin registers a ChannelQueues store
 * as application state when initialised, and its "fetch" command takes the next message of a queue
 * only for the document that opened it. One mutex serialises every queue operation.
 */
#include "platform/shell/core_plugins.hpp"

#include "platform/shell/app_handle.hpp"
#include "base/semver/semantic_version.hpp"

namespace velmora::shell {

namespace {

// Rejects a missing key, any value that is not an unsigned number (negatives, fractions, strings)
// and anything above UINT32_MAX, e.g. 4294967296; the range test runs on the 64-bit value before
// narrowing.
Result<std::uint32_t> payload_id(const nlohmann::json& payload, const char* key) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return fail(std::string("invalid args `") + key + "`: expected a 32-bit unsigned number");
    return it->get<std::uint32_t>();
}

Result<std::string> payload_text(const nlohmann::json& payload, const char* key) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_string())
        return fail(std::string("invalid args `") + key + "`: expected a string");
    return it->get<std::string>();
}

// A built-in plugin. Its commands are reached only through a grant of the access authority.
class CorePlugin final : public Plugin {
public:
    // Through create_core_plugin the view points into core_plugin_names, so the text outlives the
    // plugin.
    explicit CorePlugin(std::string_view name) : name_(name) {}

    std::string_view name() const override { return name_; }

    // Built-ins keep no settings, so a second initialisation changes nothing.
    Result<void> initialise(ApplicationHandle&, const nlohmann::json&) override { return {}; }

    std::optional<Result<nlohmann::json>> handle_command(ApplicationHandle& app, std::string_view command,
                                                         const nlohmann::json& payload,
                                                         const acl::CallerPage& caller) override {
        // Only "app", "event" and the "close" command of "resources" are answered here; every
        // other name or command yields nothing.
        if (name_ == "app") return app_command(app, command);
        if (name_ == "event") return event_command(app, command, payload, caller);
        if (name_ == "resources" && command == "close") {
            auto rid = payload_id(payload, "rid");
            if (!rid) return fail(rid.error());
            // A false result from close becomes an error naming the id; success answers JSON null.
            if (!app.resources().close(*rid)) return fail("resource id " + std::to_string(*rid) + " is invalid");
            return nlohmann::json();
        }
        return std::nullopt;
    }

private:
    static std::optional<Result<nlohmann::json>> app_command(ApplicationHandle& app, std::string_view command) {
        // The version is sent as its semantic-version text, the other facts as stored.
        if (command == "version") return nlohmann::json(semver::to_string(app.package_info().version));
        if (command == "name") return nlohmann::json(app.package_info().name);
        if (command == "identifier") return nlohmann::json(app.config().identifier);
        return std::nullopt;
    }

    static std::optional<Result<nlohmann::json>> event_command(ApplicationHandle& app, std::string_view command,
                                                               const nlohmann::json& payload,
                                                               const acl::CallerPage& caller) {
        auto& listeners = app.shared().listeners;
        if (command == "listen") {
            auto event = payload_text(payload, "event");
            if (!event) return fail(event.error());
            // The listener is tied to the caller's window label, and the page receives whatever
            // listen returns.
            return nlohmann::json(listeners.listen(std::move(*event), caller.window));
        }
        if (command == "unlisten") {
            auto event = payload_text(payload, "event");
            if (!event) return fail(event.error());
            // Both fields are read before unlisten runs, so a bad eventId leaves the listeners
            // unchanged.
            auto id = payload_id(payload, "eventId");
            if (!id) return fail(id.error());
            listeners.unlisten(*event, *id);
            return nlohmann::json();
        }
        return std::nullopt;
    }

    std::string_view name_;
};

class ChannelPlugin final : public Plugin {
public:
    std::string_view name() const override { return channel_plugin_name; }

    Result<void> initialise(ApplicationHandle& app, const nlohmann::json&) override {
        // Fetch finds its queues only through this managed state; without it every fetch fails as
        // not found.
        app.manage(std::make_shared<ChannelQueues>());
        return {};
    }

    std::optional<Result<nlohmann::json>> handle_command(ApplicationHandle& app, std::string_view command,
                                                         const nlohmann::json& payload,
                                                         const acl::CallerPage& caller) override {
        if (command != "fetch") return std::nullopt;
        auto queues = app.state<ChannelQueues>();
        auto id = payload_id(payload, "id");
        if (!id) return fail(id.error());
        // A missing store, an unknown id and a queue of another document all give the same error,
        // so a page cannot tell another document's channel from an absent one.
        auto message = queues ? queues->fetch(*id, caller) : std::nullopt;
        if (!message) return fail("channel " + std::to_string(*id) + " not found");
        // An own queue with nothing in it answers JSON null, not an error.
        return std::move(*message);
    }
};

}  // namespace

PluginBox create_core_plugin(std::string_view name) {
    // Only listed names make a plugin, and it keeps the array's view rather than the caller's
    // text; any other name gives null.
    for (auto known : core_plugin_names)
        if (known == name) return std::make_unique<CorePlugin>(known);
    return nullptr;
}

PluginBox create_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

std::uint32_t ChannelQueues::open(const acl::CallerPage& owner) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and grow by one under the lock, so concurrent opens get distinct ids.
    const std::uint32_t id = next_++;
    // The owner's window, web view and document are kept for fetch to compare.
    queues_[id] = Queue{owner.window, owner.webview, owner.document, {}};
    return id;
}

bool ChannelQueues::push(std::uint32_t id, nlohmann::json message) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(id);
    // Pushing to an unknown or closed id returns false and drops the message.
    if (it == queues_.end()) return false;
    it->second.messages.push_back(std::move(message));
    return true;
}

std::optional<nlohmann::json> ChannelQueues::fetch(std::uint32_t id, const acl::CallerPage& caller) {
    std::lock_guard lock(mutex_);
    auto it = queues_.find(id);
    if (it == queues_.end()) return std::nullopt;
    auto& queue = it->second;
    // All three must match, so the same window with a reloaded document cannot read the old
    // document's queue.
    if (queue.window != caller.window || queue.webview != caller.webview || queue.document != caller.document)
        return std::nullopt;
    if (queue.messages.empty()) return nlohmann::json();
    auto message = std::move(queue.messages.front());
    queue.messages.pop_front();
    return message;
}

// Messages still queued are dropped; closing an unknown id does nothing.
void ChannelQueues::close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    queues_.erase(id);
}

}  // namespace velmora::shell
