/*
 * Returns the site origin and update key from preprocessor definitions given at build time, and
 * refuses to compile when either is missing.
 */
#include "context/deployment_values.hpp"

#if !defined(VELMORA_SITE_ORIGIN) || !defined(VELMORA_UPDATE_PUBKEY)
#error "VELMORA_SITE_ORIGIN and VELMORA_UPDATE_PUBKEY must be defined"
#endif

namespace velmora::context {

std::string_view site_origin() { return VELMORA_SITE_ORIGIN; }

std::string_view update_pubkey() { return VELMORA_UPDATE_PUBKEY; }

}  // namespace velmora::context
