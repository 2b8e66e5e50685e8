/*
 * Holds the registered plugins in a vector under one mutex and runs each operation on the whole
 * store under that lock, always in vector order. The operations are initialisation with each
 * plugin's own settings section, collecting names and page scripts, passing events to every
 * plugin, and dispatching a command by plugin name. Plugin callbacks run while the lock is held,
 * so a callback must not call this store's locking methods.
 */
#include "platform/shell/plugin_store.hpp"

namespace velmora::shell {

bool PluginStore::register_plugin(PluginBox plugin) {
    std::lock_guard lock(mutex_);
    return shell::register_plugin(plugins_, std::move(plugin));
}

Result<void> PluginStore::initialise(Plugin& plugin, ApplicationHandle& app, const config::PluginSection& settings) {
    // A default-constructed json is null, and it is what a plugin with no section in `settings`
    // receives.
    static const nlohmann::json none;
    auto entry = settings.find(plugin.name());
    auto result = plugin.initialise(app, entry == settings.end() ? none : entry->second);
    if (!result) {
        const std::string name(plugin.name());
        const std::string& text = result.error().text();
        // The error carries two texts, a readable message and a PluginInitialization(...) form,
        // and both quote the plugin name and the plugin's own error text.
        return fail("failed to initialise plugin `" + name + "`: " + text,
                    "PluginInitialization(\"" + name + "\", \"" + text + "\")");
    }
    return {};
}

Result<void> PluginStore::initialise_plugins(ApplicationHandle& app, const config::PluginSection& settings) {
    std::lock_guard lock(mutex_);
    for (auto& plugin : plugins_) TRY(initialise(*plugin, app, settings));
    return {};
}

std::vector<std::string> PluginStore::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.emplace_back(plugin->name());
    return names;
}

std::vector<std::string> PluginStore::page_scripts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> scripts;
    for (const auto& plugin : plugins_)
        if (auto script = plugin->page_script()) scripts.push_back(std::move(*script));
    return scripts;
}

void PluginStore::forward_event(ApplicationHandle& app, const RunEvent& event) {
    std::lock_guard lock(mutex_);
    for (auto& plugin : plugins_) plugin->on_event(app, event);
}

std::optional<Result<nlohmann::json>> PluginStore::dispatch(ApplicationHandle& app, std::string_view plugin,
                                                            std::string_view command, const nlohmann::json& payload,
                                                            const acl::CallerPage& caller) {
    std::lock_guard lock(mutex_);
    for (auto& candidate : plugins_)
        if (candidate->name() == plugin) return candidate->handle_command(app, command, payload, caller);
    return std::nullopt;
}

}  // namespace velmora::shell
