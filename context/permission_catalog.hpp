// The compiled-in permission catalog.
#pragma once

#include "platform/acl/acl.hpp"

namespace velmora::context {

// The catalog of every plugin's permissions, "core" first, "updater" last.
acl::PermissionCatalog build_permission_catalog();

}  // namespace velmora::context
