#include "update/service/update_service.hpp"

namespace velmora::update {

Result<void> UpdateService::initialise(shell::ApplicationHandle& app, const nlohmann::json& settings) {
    // Builds the update plugin; on initialise it joins the checked JSON settings with the
    // program's options into one shared, read-only UpdaterState, which updater_state later fetches
    // from the application.
    auto read = TRY(read_update_settings(settings));
    auto state = std::make_shared<const UpdaterState>(UpdaterState{std::move(read), options_});
    // A false return from manage means a state of this type is already held, so a second
    // initialise fails instead of replacing it.
    if (!app.manage(std::move(state)))
        return fail("the update plugin was initialised twice");
    return {};
}

shell::PluginBox create_update_plugin(UpdateServiceOptions options) {
    return std::make_unique<UpdateService>(std::move(options));
}

std::shared_ptr<const UpdaterState> updater_state(const shell::ApplicationHandle& app) {
    return app.state<const UpdaterState>();
}

}  // namespace velmora::update
