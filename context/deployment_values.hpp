// The deployment values compiled into the program: the site and the update key.
// Only deployment_values.cpp holds them, so a variant build recompiles that file alone.
#pragma once

#include <string_view>

namespace velmora::context {

// Scheme and host of the application's site, without a trailing "/": "https://<host>".
std::string_view site_origin();

// Base64 of the minisign public-key file that releases must verify against (152 characters).
std::string_view update_pubkey();

}  // namespace velmora::context
