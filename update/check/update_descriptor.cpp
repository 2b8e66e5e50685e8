/*
 * Puts together the descriptor for an offered release from three sources: the manifest's version,
 * date and notes, the chosen artifact's URL and signature, which are moved in, and copies of the
 * client's fields.
 */
#include "update/check/update_descriptor.hpp"

#include "update/check/release_manifest.hpp"
#include "update/check/update_client.hpp"

namespace velmora::update {

UpdateDescriptor make_update_descriptor(const UpdateClient& client, const ReleaseManifest& manifest,
                                        PlatformArtifact artifact, nlohmann::json rawManifest) {
    UpdateDescriptor d;
    // Both versions are stored as their text form.
    d.version = to_string(manifest.version);
    d.currentVersion = to_string(client.currentVersion);
    d.date = manifest.pubDate;
    d.notes = manifest.notes;
    d.target = client.target;
    d.downloadUrl = std::move(artifact.url);
    d.signature = std::move(artifact.signature);
    d.rawManifest = std::move(rawManifest);
    d.headers = client.headers;  // without the Accept header the check added
    // The timeout is always left unset here.
    d.timeout = std::nullopt;
    d.settings = client.settings;
    d.appName = client.appName;
    d.installerArgs = client.installerArgs;
    d.processArgs = client.processArgs;
    // Copying the shared pointer means the client and the descriptor call the same hook object.
    d.beforeExitHook = client.beforeExitHook;
    d.relaunch = client.relaunch;
    return d;
}

}  // namespace velmora::update
