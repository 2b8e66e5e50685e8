// Plugins of the window-shell platform: a name, an initialisation with the plugin's JSON
// settings, scripts for every page, run events and the page commands addressed to them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/acl/acl.hpp"

namespace velmora::shell {

class ApplicationHandle;

struct RunEvent {
    enum class Kind : unsigned char { ready, exitRequested, exit };
    Kind kind = Kind::ready;
    int exitCode = 0;
    // Set by a run-event callback to keep the application running on an exit request.
    bool exitPrevented = false;
};

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;

    // `settings` is the plugin's entry of the plugin settings map, or null when it has none.
    virtual Result<void> initialise(ApplicationHandle& app, const nlohmann::json& settings) = 0;

    // A script added to every web view's start-up scripts.
    virtual std::optional<std::string> page_script() const { return std::nullopt; }

    virtual void on_event(ApplicationHandle&, const RunEvent&) {}

    // A page command for this plugin that passed the access check; nothing when the plugin
    // has no such command.
    virtual std::optional<Result<nlohmann::json>> handle_command(ApplicationHandle&, std::string_view /*command*/,
                                                                  const nlohmann::json& /*payload*/,
                                                                  const acl::CallerPage&) {
        return std::nullopt;
    }
};

using PluginBox = std::unique_ptr<Plugin>;

// Registering under a name already present releases the old plugin first; the new one
// goes to the end. Returns whether a plugin was replaced.
bool register_plugin(std::vector<PluginBox>& plugins, PluginBox plugin);

}  // namespace velmora::shell
