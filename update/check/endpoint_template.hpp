// The address asked for one endpoint, with its placeholders filled in.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/url/url.hpp"
#include "update/check/installer_kind.hpp"
#include "base/semver/semantic_version.hpp"
#include "update/check/update_client.hpp"

namespace velmora::update {

// Control bytes, "+", DEL and every byte from 0x80 as %XX, so the text survives in a path or query.
std::string encode_version_text(std::string_view text);

// Fills {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, in their percent-encoded
// form (as a parsed path holds them) first, then raw (as a query holds them); the result is parsed
// again, and its error ends the check.
Result<url::Url> template_endpoint(const url::Url& endpoint, const semver::SemanticVersion& currentVersion,
                                   std::string_view target, std::string_view arch, InstallerKind kind);

Result<url::Url> template_endpoint(const UpdateClient& client, const url::Url& endpoint, InstallerKind kind);

}  // namespace velmora::update
