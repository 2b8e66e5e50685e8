// The running application's plugins, in registration order, behind a lock of their own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/config/app_settings.hpp"
#include "platform/shell/plugin.hpp"

namespace velmora::shell {

class PluginStore {
public:
    // Same rule as the builder's list: a plugin of the same name is released, the new one appended.
    bool register_plugin(PluginBox plugin);

    // Initialises `plugin` with its entry of `settings`, or with null when it has none. The error
    // names the plugin and carries the plugin's own text.
    static Result<void> initialise(Plugin& plugin, ApplicationHandle& app, const config::PluginSection& settings);

    // Every stored plugin in store order; the first error ends the walk.
    Result<void> initialise_plugins(ApplicationHandle& app, const config::PluginSection& settings);

    std::vector<std::string> names() const;
    std::vector<std::string> page_scripts() const;
    void forward_event(ApplicationHandle& app, const RunEvent& event);

    // Nothing when no plugin of that name has the command.
    std::optional<Result<nlohmann::json>> dispatch(ApplicationHandle& app, std::string_view plugin,
                                                   std::string_view command, const nlohmann::json& payload,
                                                   const acl::CallerPage& caller);

private:
    mutable std::mutex mutex_;
    std::vector<PluginBox> plugins_;
};

}  // namespace velmora::shell
