// The authority that judges every command a page sends over the page-to-host channel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/acl/acl.hpp"

namespace velmora::acl {

// The page channel's fetch of queued data: it reaches its handler whatever the check says.
inline constexpr std::string_view channel_fetch_command = "plugin:channel|fetch";

// "plugin:<name>|<command>", the text a page sends for a plugin's command.
std::string plugin_command(std::string_view plugin, std::string_view command);

class AccessAuthority {
public:
    AccessAuthority() = default;
    AccessAuthority(PermissionCatalog catalog, GrantTable grants);

    // The grants that allow `command` (the text exactly as sent) for `caller`, or nothing.
    // Callers hold the authority's lock for the whole check.
    std::optional<std::vector<GrantRecord>> resolve_access(std::string_view command, const CallerPage& caller) const;

    const PermissionCatalog& catalog() const noexcept { return catalog_; }
    const OrderedMap<std::vector<GrantRecord>>& allowed_grants() const noexcept { return allowedGrants_; }
    const OrderedMap<std::vector<GrantRecord>>& denied_grants() const noexcept { return deniedGrants_; }
    const std::map<std::uint64_t, ScopeSet>& command_scopes() const noexcept { return commandScopes_; }
    const OrderedMap<ScopeSet>& global_scopes() const noexcept { return globalScopes_; }
    bool check_local_app_commands() const noexcept { return checkLocalAppCommands_; }

    friend bool operator==(const AccessAuthority&, const AccessAuthority&) = default;

private:
    PermissionCatalog catalog_;
    OrderedMap<std::vector<GrantRecord>> allowedGrants_;
    OrderedMap<std::vector<GrantRecord>> deniedGrants_;
    std::map<std::uint64_t, ScopeSet> commandScopes_;
    OrderedMap<ScopeSet> globalScopes_;
    bool checkLocalAppCommands_ = false;
};

AccessAuthority create_access_authority(PermissionCatalog catalog, GrantTable grants);

// The platform's decision for one command: the allowing grants (empty when the command passes
// without a grant), or the refusal "Command <command> not allowed by ACL". The channel fetch
// passes regardless, and so does an application command (no "plugin:" prefix) from the
// application's own origin unless local application commands are checked.
Result<std::vector<GrantRecord>> authorize_command(const AccessAuthority& authority, std::string_view command,
                                                   const CallerPage& caller);

}  // namespace velmora::acl
