// The update client of the running application: what the UpdateService read at
// start, the package details and what only the running process knows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/config/package_details.hpp"
#include "platform/shell/app_handle.hpp"
#include "update/check/update_client.hpp"
#include "update/service/update_service.hpp"

namespace velmora::update {

// Finishes the client from the plugin's state and tests it: no endpoint, an unreadable
// program path and a path without a folder are errors.
Result<UpdateClient> build_update_client(const UpdaterState& state, const config::PackageDetails& package,
                                         std::vector<std::string> processArgs, BeforeExitHook beforeExitHook,
                                         const Result<std::filesystem::path>& programPath);

// The client for one check. The update plugin is always registered: without its state
// this stops the process at once.
Result<UpdateClient> get_update_client(const shell::ApplicationHandle& app);

}  // namespace velmora::update
