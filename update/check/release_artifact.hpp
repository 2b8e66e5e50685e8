// Which release file and signature of a manifest belong to this platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "update/check/installer_kind.hpp"
#include "update/check/release_manifest.hpp"
#include "update/check/update_client.hpp"

namespace velmora::update {

// target-arch-installer when a kind is recorded, then target-arch.
std::vector<std::string> release_platform_keys(std::string_view target, std::string_view arch, InstallerKind kind);

// The first platform key the manifest answers; the single-file form answers every key.
Result<PlatformArtifact> select_release_artifact(std::string_view target, std::string_view arch,
                                                 const ReleaseManifest& manifest, InstallerKind kind);

Result<PlatformArtifact> select_release_artifact(const UpdateClient& client, const ReleaseManifest& manifest,
                                                 InstallerKind kind);

}  // namespace velmora::update
