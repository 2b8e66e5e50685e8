/*
 * Builds an UpdateClient from the settings and from what the caller supplies, and fails when there
 * are no endpoints or no usable folder for the running program. Fields are filled first, and the
 * checks follow in order: endpoints, the error from reading the program path, then the path's
 * shape.
 */
#include "update/check/update_client.hpp"

namespace velmora::update {

Result<UpdateClient> make_update_client(const UpdateSettings& settings, std::string appName,
                                        semver::SemanticVersion currentVersion, std::vector<std::string> processArgs,
                                        BeforeExitHook beforeExitHook,
                                        const Result<std::filesystem::path>& programPath) {
    UpdateClient client;
    client.settings = settings;
    // Without Windows settings, installerArgs stays empty.
    if (settings.windows) client.installerArgs = settings.windows->installerArgs;
    client.appName = std::move(appName);
    client.currentVersion = std::move(currentVersion);
    client.relaunch = true;
    client.processArgs = std::move(processArgs);
    client.beforeExitHook = std::move(beforeExitHook);
    client.endpoints = settings.endpoints;
    if (client.endpoints.empty()) return fail("Updater does not have any endpoints set.");
    // The error from reading the program path is passed on unchanged.
    if (!programPath) return fail(programPath.error());
    // A root or a bare file name has no folder to name.
    if (!programPath->has_relative_path() || programPath->parent_path().empty())
        return fail("Failed to determine updater package extract path.");
    // For "C:\\Apps\\tool.exe" the extract path is "C:\\Apps".
    client.extractPath = programPath->parent_path();
    // These fixed values are set here whatever the settings hold.
    client.target = "windows";
    client.arch = "x86_64";
    return client;
}

}  // namespace velmora::update
