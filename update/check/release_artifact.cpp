/*
 * Picks the download and signature for this platform from a parsed manifest. release_platform_keys
 * lists the keys to try, most specific first. select_release_artifact walks those keys, looking
 * each up in the platforms map. When the manifest has no map, it takes the manifest's single url
 * and signature instead.
 */
#include "update/check/release_artifact.hpp"

namespace velmora::update {

std::vector<std::string> release_platform_keys(std::string_view target, std::string_view arch, InstallerKind kind) {
    // For target linux, arch x86_64 and kind deb, the keys are "linux-x86_64-deb" and then
    // "linux-x86_64".
    std::string base = std::string(target) + '-' + std::string(arch);
    std::vector<std::string> keys;
    if (kind != InstallerKind::none) keys.push_back(base + '-' + std::string(installer_kind_name(kind)));
    keys.push_back(std::move(base));
    return keys;
}

Result<PlatformArtifact> select_release_artifact(std::string_view target, std::string_view arch,
                                                 const ReleaseManifest& manifest, InstallerKind kind) {
    const auto keys = release_platform_keys(target, arch, kind);
    for (const auto& key : keys) {
        if (manifest.platforms) {
            if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) return it->second;
        } else if (manifest.url && manifest.signature) {
            return PlatformArtifact{*manifest.url, *manifest.signature};
        }
    }
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i != 0) list += ", ";
        list += '"' + keys[i] + '"';
    }
    list += ']';
    return fail("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

Result<PlatformArtifact> select_release_artifact(const UpdateClient& client, const ReleaseManifest& manifest,
                                                 InstallerKind kind) {
    return select_release_artifact(client.target, client.arch, manifest, kind);
}

}  // namespace velmora::update
