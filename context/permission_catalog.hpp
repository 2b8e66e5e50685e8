// The compiled-in permission sets of every plugin, and the catalog built from them.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/acl/acl.hpp"

namespace velmora::context {

// One plugin's set: its commands in stored order and its default group's members as written.
struct PermissionSet {
    std::string_view key;
    std::span<const std::string_view> commands;
    std::span<const std::string_view> defaultMembers;
};

// The eleven sets, in catalog order ("core" first, "updater" last).
std::span<const PermissionSet> permission_sets();

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

acl::PermissionCatalog build_permission_catalog();

}  // namespace velmora::context
