// The update plugin: registered as "updater", it reads and checks its settings when the
// application is built and keeps them for the update client.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/headers.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/plugin.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

inline constexpr std::string_view update_plugin_name = "updater";

// What a program may set on the plugin; this one sets none of it.
struct UpdateServiceOptions {
    std::optional<std::string> target;        // replaces the platform's own target name
    std::vector<std::string> installerArgs;   // added before the configured installer arguments
    http::Headers headers;                    // sent with every update request
};

// The plugin's state in the running application, as the update client reads it.
struct UpdaterState {
    UpdateSettings settings;
    UpdateServiceOptions options;
};

class UpdateService final : public shell::Plugin {
public:
    explicit UpdateService(UpdateServiceOptions options) : options_(std::move(options)) {}

    std::string_view name() const override { return update_plugin_name; }
    Result<void> initialise(shell::ApplicationHandle& app, const nlohmann::json& settings) override;

private:
    UpdateServiceOptions options_;
};

shell::PluginBox create_update_plugin(UpdateServiceOptions options = {});

// The update plugin's state; null when the plugin is not registered or not initialised.
std::shared_ptr<const UpdaterState> updater_state(const shell::ApplicationHandle& app);

}  // namespace velmora::update
