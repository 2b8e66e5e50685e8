#include "update/service/update_client_setup.hpp"

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "platform/os/process.hpp"

namespace velmora::update {

Result<UpdateClient> build_update_client(const UpdaterState& state, const config::PackageDetails& package,
                                         std::vector<std::string> processArgs, BeforeExitHook beforeExitHook,
                                         const Result<std::filesystem::path>& programPath) {
    auto client = TRY(make_update_client(state.settings, package.name, package.version, std::move(processArgs),
                                         std::move(beforeExitHook), programPath));
    // What a program sets on the plugin itself comes on top of the configuration.
    const auto& options = state.options;
    if (options.target) client.target = *options.target;
    if (!options.installerArgs.empty())
        client.installerArgs.insert(client.installerArgs.begin(), options.installerArgs.begin(),
                                    options.installerArgs.end());
    client.headers = options.headers;
    return client;
}

Result<UpdateClient> get_update_client(const shell::ApplicationHandle& app) {
    auto state = updater_state(app);
    if (!state) {
        os::print_stderr("the update plugin is not registered: no update client without its state\n");
        std::abort();
    }
    try {
        // The hook keeps the application alive for as long as a client or descriptor holds it.
        auto hook = std::make_shared<const std::function<void()>>(
            [owner = app.clone()] { owner.cleanup_before_exit(); });
        return build_update_client(*state, app.package_info(), app.args(), std::move(hook), os::current_exe());
    } catch (...) {
        // An allocation failure is the set-up's error, like any other.
        return std::unexpected(current_exception_error());
    }
}

}  // namespace velmora::update
