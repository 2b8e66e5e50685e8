/*
 * Decides whether a page may run a command: denied and allowed grants are looked up by the exact
 * command text and kept only where they name the caller's window or web view and suit its origin.
 * A matching denial refuses outright; otherwise the matching allow grants are returned.
 * authorize_command adds the exceptions for the channel fetch and local application commands, and
 * turns a refusal into an error.
 */
#include "platform/acl/access_authority.hpp"

#include <algorithm>

namespace velmora::acl {

namespace {

// An empty pattern list matches nothing.
bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const std::string& p) { return p == "*" || p == label; });
}

bool grant_matches(const GrantRecord& grant, const CallerPage& caller) {
    // Either label suffices: a grant naming only the caller's window matches whatever web view the
    // caller uses.
    if (!label_matches(grant.windows, caller.window) && !label_matches(grant.webviews, caller.webview)) return false;
    // Local callers depend only on the grant's local flag; remote callers need their serialised
    // origin listed verbatim.
    if (caller.local) return grant.local;
    return std::ranges::find(grant.remoteOrigins, caller.origin) != grant.remoteOrigins.end();
}

bool any_grant_matches(const OrderedMap<std::vector<GrantRecord>>& grants, std::string_view command,
                       const CallerPage& caller) {
    auto it = grants.find(command);
    if (it == grants.end()) return false;
    return std::ranges::any_of(it->second, [&](const GrantRecord& g) { return grant_matches(g, caller); });
}

}  // namespace

std::string plugin_command(std::string_view plugin, std::string_view command) {
    std::string text;
    // 7 is the length of "plugin:"; ("updater", "check") gives "plugin:updater|check".
    text.reserve(7 + plugin.size() + 1 + command.size());
    text.append("plugin:").append(plugin).append("|").append(command);
    return text;
}

AccessAuthority::AccessAuthority(PermissionCatalog catalog, GrantTable grants)
    : catalog_(std::move(catalog)),
      allowedGrants_(std::move(grants.allowedGrants)),
      deniedGrants_(std::move(grants.deniedGrants)),
      commandScopes_(std::move(grants.auxMapA)),
      globalScopes_(std::move(grants.auxMapB)),
      checkLocalAppCommands_(grants.checkLocalAppCommands) {}

std::optional<std::vector<GrantRecord>> AccessAuthority::resolve_access(std::string_view command,
                                                                        const CallerPage& caller) const {
    // A matching denial wins over any grant.
    if (any_grant_matches(deniedGrants_, command, caller)) return std::nullopt;
    auto it = allowedGrants_.find(command);
    if (it == allowedGrants_.end()) return std::nullopt;
    std::vector<GrantRecord> matched;
    for (const GrantRecord& grant : it->second)
        if (grant_matches(grant, caller)) matched.push_back(grant);
    // No matching grant is reported as absent rather than as an empty list, so authorize_command
    // goes on to its exceptions.
    if (matched.empty()) return std::nullopt;
    return matched;
}

AccessAuthority create_access_authority(PermissionCatalog catalog, GrantTable grants) {
    return AccessAuthority(std::move(catalog), std::move(grants));
}

Result<std::vector<GrantRecord>> authorize_command(const AccessAuthority& authority, std::string_view command,
                                                   const CallerPage& caller) {
    if (auto grants = authority.resolve_access(command, caller)) return std::move(*grants);
    // The fetch passes with no grants even when resolve_access returned nothing because of a
    // matching denial.
    if (command == channel_fetch_command) return std::vector<GrantRecord>{};
    const bool appCommand = !command.starts_with("plugin:");
    // An application command from the local origin passes with no grants unless
    // check_local_app_commands is set; a remote caller needs a grant.
    if (appCommand && caller.local && !authority.check_local_app_commands()) return std::vector<GrantRecord>{};
    return fail("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace velmora::acl
