/*
 * Tests for the permission catalog from build_permission_catalog and for the command check of an
 * access authority built over it. The catalog tests share one lazily built catalog and use two
 * helpers that turn a command name into its "allow-"/"deny-" identifier and back. They pin each
 * plugin's key, order and counts, the shape every entry must have, the stored positions of
 * identifiers, and the core group's references to the other core groups. The AccessAuthority tests
 * build authorities from empty or hand-filled grant tables and check which commands
 * authorize_command passes for a given caller page, and the error text it gives on refusal.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/permission_catalog.hpp"
#include "platform/acl/access_authority.hpp"

namespace {

using namespace velmora;
using context::build_permission_catalog;

// The function-local static is built on the first call and then shared by every catalog test, so
// the catalog is built once per test binary.
const acl::PermissionCatalog& catalog() {
    static const acl::PermissionCatalog built = build_permission_catalog();
    return built;
}

// Identifiers come back in the order the plugin's map iterates them; at() throws std::out_of_range
// when the plugin key is not in the catalog.
std::vector<std::string> stored_identifiers(std::string_view plugin) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : catalog().at(std::string(plugin)).permissions) ids.push_back(id);
    return ids;
}

// "allow-" or "deny-" and the command with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command) {
    // Example: ("allow", "set_icon") gives "allow-set_icon", which becomes "allow-set-icon".
    std::string identifier = std::string(prefix) + "-" + std::string(command);
    std::ranges::replace(identifier, '_', '-');
    return identifier;
}

// Inverse of permission_identifier: drops everything up to the first '-' and turns the remaining
// '-' back into '_', so "deny-emit-to" gives "emit-to" and then "emit_to". An identifier with no
// '-' comes back whole, because npos + 1 wraps to 0.
std::string command_of(std::string_view identifier) {
    std::string command(identifier.substr(identifier.find('-') + 1));
    std::ranges::replace(command, '-', '_');
    return command;
}

// Each row is one plugin in catalog iteration order: distinct command names, permission entries
// (an allow and a deny per command) and default-group members. The member count need not follow
// the command count, as core:webview shows with 18 commands but 4 members.
TEST(PermissionCatalog, PluginKeysAndCounts) {
    struct Row {
        const char* key;
        std::size_t commands, permissions, members;
    };
    const std::vector<Row> table = {
        {"core", 0, 0, 9},          {"core:app", 15, 30, 8},    {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},  {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 12, 24, 12}, {"core:webview", 18, 36, 4},
        {"core:window", 78, 156, 28}, {"updater", 4, 8, 4},
    };
    // ASSERT rather than EXPECT, so that table[i++] below never reads past the end of the table.
    ASSERT_EQ(catalog().size(), table.size());
    std::size_t i = 0, permissions = 0, members = 0;
    // Keyed by (plugin, command), so a name used by several plugins, such as "new" in core:image,
    // core:menu and core:tray, counts once per plugin toward the 167.
    std::set<std::pair<std::string, std::string>> commands;
    for (const auto& [key, plugin] : catalog()) {
        const Row& row = table[i++];
        EXPECT_EQ(key, row.key) << "catalog order";
        std::set<std::string> own;
        // allow-x and deny-x both reduce to x, so own.size() is half of permissions.size() when
        // every allow has its deny, as in core:window with 78 and 156.
        for (const auto& [id, entry] : plugin.permissions) own.insert(command_of(id));
        EXPECT_EQ(own.size(), row.commands) << key;
        EXPECT_EQ(plugin.permissions.size(), row.permissions) << key;
        // Must hold before the next line dereferences defaultGroup.
        ASSERT_TRUE(plugin.defaultGroup) << key;
        EXPECT_EQ(plugin.defaultGroup->members.size(), row.members) << key;
        permissions += plugin.permissions.size();
        members += plugin.defaultGroup->members.size();
        for (const auto& c : own) commands.emplace(key, c);
    }
    // 167 is the sum of the command column and 334 is twice that. 105 is 9 + 8 + 4 + 5 + 22 + 8 +
    // 1 + 12 + 4 + 28 + 4.
    EXPECT_EQ(commands.size(), 167u);
    EXPECT_EQ(permissions, 334u);
    EXPECT_EQ(members, 105u);
}

// The rules every entry of every plugin follows.
TEST(PermissionCatalog, EveryEntryFollowsTheRules) {
    for (const auto& [key, plugin] : catalog()) {
        EXPECT_FALSE(plugin.jsonValue) << key;
        EXPECT_TRUE(plugin.groups.empty()) << key;
        EXPECT_EQ(plugin.defaultGroup->identifier, "default") << key;
        EXPECT_EQ(plugin.defaultGroup->description, "") << key;
        for (const auto& [id, entry] : plugin.permissions) {
            EXPECT_EQ(entry.identifier, id);
            const std::string command = command_of(id);
            EXPECT_EQ(command.find('-'), std::string::npos);
            const bool allow = id.starts_with("allow-");
            // ASSERT, because the allow/deny choice in the checks below depends on one of the two
            // prefixes being present.
            ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
            // Round trip: "allow-set_icon" would give command "set_icon" and rebuild as
            // "allow-set-icon", so this fails for any identifier whose command part holds '_'.
            EXPECT_EQ(id, permission_identifier(allow ? "allow" : "deny", command));
            // An allow entry lists its command only as allowed, and a deny entry lists it only as
            // denied.
            EXPECT_EQ(entry.allowedCommands, allow ? std::vector<std::string>{command} : std::vector<std::string>{});
            EXPECT_EQ(entry.deniedCommands, allow ? std::vector<std::string>{} : std::vector<std::string>{command});
            EXPECT_FALSE(entry.description || entry.valueLists.allow || entry.valueLists.deny || entry.byteList);
            EXPECT_EQ(entry.number, 0u);
            // Each allow has its deny and the other way round.
            EXPECT_TRUE(plugin.permissions.contains(permission_identifier(allow ? "deny" : "allow", command))) << id;
        }
        // The core plugin's members name other plugins' default groups rather than its own
        // identifiers, so CoreGroupRefersToTheOtherCoreGroups checks them instead.
        if (key == "core") continue;
        // Members: allow identifiers of the same plugin, each once.
        std::set<std::string> seen;
        for (const auto& member : plugin.defaultGroup->members) {
            EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
            EXPECT_TRUE(plugin.permissions.contains(member)) << key << " " << member;
            EXPECT_TRUE(seen.insert(member).second) << key << " " << member;
        }
    }
}

TEST(PermissionCatalog, CoreGroupRefersToTheOtherCoreGroups) {
    const auto& core = catalog().at("core");
    EXPECT_TRUE(core.permissions.empty());
    // The comparison is against an exact vector, so the written order of the members matters as
    // well as their set.
    EXPECT_EQ(core.defaultGroup->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    for (const auto& member : core.defaultGroup->members) {
        // Stripping the ":default" suffix turns "core:path:default" into "core:path", which must
        // be a catalog key.
        EXPECT_TRUE(catalog().contains(member.substr(0, member.size() - std::string(":default").size())));
        EXPECT_FALSE(member.starts_with("updater"));
    }
}

// Every allow- identifier comes before every deny- one. With 15 commands, core:app holds its
// allows at 0 to 14 and its denies at 15 to 29, and core:window's 78 commands split at 78.
TEST(PermissionCatalog, StoredPositions) {
    struct Row {
        const char* plugin;
        std::size_t index;
        const char* identifier;
    };
    const std::vector<Row> rows = {
        {"core:app", 0, "allow-app-hide"},           {"core:app", 14, "allow-version"},
        {"core:app", 15, "deny-app-hide"},           {"core:app", 29, "deny-version"},
        {"core:event", 0, "allow-emit"},             {"core:event", 1, "allow-emit-to"},
        {"core:event", 4, "deny-emit"},              {"core:event", 5, "deny-emit-to"},
        {"core:image", 0, "allow-from-bytes"},       {"core:image", 9, "deny-size"},
        {"core:path", 0, "allow-basename"},          {"core:path", 15, "deny-resolve-directory"},
        {"core:resources", 0, "allow-close"},        {"core:resources", 1, "deny-close"},
        {"core:window", 0, "allow-activity-name"},   {"core:window", 77, "allow-unminimize"},
        {"core:window", 78, "deny-activity-name"},   {"core:window", 155, "deny-unminimize"},
        {"updater", 2, "allow-download-and-install"}, {"updater", 3, "allow-install"},
        {"updater", 6, "deny-download-and-install"}, {"updater", 7, "deny-install"},
    };
    for (const Row& row : rows) {
        const auto ids = stored_identifiers(row.plugin);
        // Stops this row before ids is indexed past its end.
        ASSERT_LT(row.index, ids.size());
        EXPECT_EQ(ids[row.index], row.identifier) << row.plugin << " #" << row.index;
    }
}

// Members keep the order they were written in, not sorted order: core:app starts with
// "allow-version", although "allow-app-hide" sorts first among its identifiers.
TEST(PermissionCatalog, DefaultGroupsKeepTheirWrittenOrder) {
    struct Row {
        const char* plugin;
        const char* first;
        const char* last;
    };
    const std::vector<Row> rows = {
        {"core:app", "allow-version", "allow-supports-multiple-windows"},
        {"core:event", "allow-listen", "allow-emit-to"},
        {"core:image", "allow-new", "allow-size"},
        {"core:menu", "allow-new", "allow-set-icon"},
        {"core:path", "allow-resolve-directory", "allow-is-absolute"},
        {"core:tray", "allow-new", "allow-set-show-menu-on-left-click"},
        {"core:webview", "allow-get-all-webviews", "allow-internal-toggle-devtools"},
        {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize"},
        {"updater", "allow-check", "allow-download-and-install"},
    };
    for (const Row& row : rows) {
        const auto& members = catalog().at(row.plugin).defaultGroup->members;
        EXPECT_EQ(members.front(), row.first) << row.plugin;
        EXPECT_EQ(members.back(), row.last) << row.plugin;
    }
    // The webview group grants the position command under "allow-webview-position" only, never
    // under its "set-" form.
    const auto& webview = catalog().at("core:webview").defaultGroup->members;
    EXPECT_EQ(std::ranges::count(webview, "allow-set-webview-position"), 0);
    EXPECT_EQ(std::ranges::count(webview, "allow-webview-position"), 1);
}

// The same identifier can appear in several plugins, for example "allow-new" in core:tray and
// core:image, and each plugin's entry names only its own command.
TEST(PermissionCatalog, IdentifiersAreUniqueOnlyWithinTheirPlugin) {
    struct Row {
        const char* plugin;
        const char* identifier;
        const char* command;
    };
    const std::vector<Row> rows = {
        {"core:event", "deny-emit-to", "emit_to"},  {"core:resources", "deny-close", "close"},
        {"core:tray", "allow-new", "new"},          {"core:image", "allow-new", "new"},
        {"core:menu", "deny-new", "new"},           {"core:window", "allow-set-icon", "set_icon"},
        {"core:tray", "allow-set-show-menu-on-left-click", "set_show_menu_on_left_click"},
        {"core:webview", "allow-internal-toggle-devtools", "internal_toggle_devtools"},
        {"core:window", "deny-set-badge-label", "set_badge_label"},
        {"core:app", "allow-fetch-data-store-identifiers", "fetch_data_store_identifiers"},
    };
    for (const Row& row : rows) {
        // at() throws if either the plugin or the identifier is absent, which fails the test.
        const auto& entry = catalog().at(row.plugin).permissions.at(row.identifier);
        const bool allow = std::string_view(row.identifier).starts_with("allow-");
        EXPECT_EQ(allow ? entry.allowedCommands : entry.deniedCommands, std::vector<std::string>{row.command});
        EXPECT_TRUE((allow ? entry.deniedCommands : entry.allowedCommands).empty());
    }
}

// --- the command check

acl::CallerPage site_page() { return {.window = "main", .webview = "main", .local = false, .origin = "https://velmora.example"}; }

TEST(AccessAuthority, EmptyGrantsRefuseEveryCommandAsSent) {
    // With an empty grant table, no allow command of any plugin may pass.
    const auto authority = acl::create_access_authority(build_permission_catalog(), acl::GrantTable{});
    for (const auto& [key, plugin] : authority.catalog()) {
        for (const auto& [id, entry] : plugin.permissions) {
            if (!id.starts_with("allow-")) continue;
            // The plugin name used in the command string is "updater" as it stands, or the key
            // without its "core:" prefix: "core:window" becomes "window".
            const std::string name = key == "updater" ? "updater" : key.substr(5);
            const std::string command = acl::plugin_command(name, entry.allowedCommands[0]);
            EXPECT_FALSE(authority.resolve_access(command, site_page())) << command;
            auto verdict = acl::authorize_command(authority, command, site_page());
            ASSERT_FALSE(verdict) << command;
            // Refusal text example: "Command plugin:event|listen not allowed by ACL".
            EXPECT_EQ(verdict.error().text(), "Command " + command + " not allowed by ACL");
        }
    }
    // A plain app command ("greet") and a plugin name written in capitals are refused with the
    // same text.
    for (std::string_view command : {"plugin:event|listen", "plugin:updater|check", "plugin:app|version",
                                     "plugin:window|internal_toggle_maximize", "greet", "plugin:EVENT|listen"}) {
        auto verdict = acl::authorize_command(authority, command, site_page());
        ASSERT_FALSE(verdict);
        EXPECT_EQ(verdict.error().text(), "Command " + std::string(command) + " not allowed by ACL");
    }
}

// channel_fetch_command passes with an empty list of matching grants, even though resolve_access
// finds nothing for it.
TEST(AccessAuthority, ChannelFetchAndLocalAppCommandsPassWithoutGrant) {
    const auto authority = acl::create_access_authority(build_permission_catalog(), acl::GrantTable{});
    EXPECT_EQ(acl::plugin_command("event", "listen"), "plugin:event|listen");
    EXPECT_FALSE(authority.resolve_access(acl::channel_fetch_command, site_page()));
    auto fetch = acl::authorize_command(authority, acl::channel_fetch_command, site_page());
    ASSERT_TRUE(fetch);
    EXPECT_TRUE(fetch->empty());

    // A local page may run the app's own command "greet" without a grant, but plugin commands
    // still need one.
    acl::CallerPage local{.window = "main", .webview = "main", .local = true, .origin = ""};
    EXPECT_TRUE(acl::authorize_command(authority, "greet", local));
    EXPECT_FALSE(acl::authorize_command(authority, "plugin:event|listen", local));

    // With checkLocalAppCommands set, local app commands go through the grant check too. The
    // catalog here is empty.
    acl::GrantTable checked;
    checked.checkLocalAppCommands = true;
    const auto strict = acl::create_access_authority({}, std::move(checked));
    EXPECT_FALSE(acl::authorize_command(strict, "greet", local));
}

TEST(AccessAuthority, GrantsMatchThePageAndDenialsWin) {
    // Matches only window "main" on a non-local page from this one origin; empty webviews and no
    // scope.
    acl::GrantRecord siteMain{.capability = "site", .windows = {"main"}, .webviews = {}, .local = false,
                              .remoteOrigins = {"https://velmora.example"}, .scopeId = std::nullopt};
    acl::GrantTable grants;
    grants.allowedGrants["plugin:app|version"] = {siteMain};
    grants.allowedGrants["plugin:event|listen"] = {siteMain};
    // The same command is both allowed and denied for the same page.
    grants.deniedGrants["plugin:event|listen"] = {siteMain};
    const auto authority = acl::create_access_authority(build_permission_catalog(), std::move(grants));

    auto allowed = acl::authorize_command(authority, "plugin:app|version", site_page());
    ASSERT_TRUE(allowed);
    // On success the verdict carries the grant records that matched the caller.
    EXPECT_EQ(*allowed, std::vector<acl::GrantRecord>{siteMain});

    // Each caller differs from the grant in one respect (window, origin or local flag), and each
    // is refused.
    acl::CallerPage otherWindow = site_page();
    otherWindow.window = otherWindow.webview = "second";
    acl::CallerPage otherOrigin = site_page();
    otherOrigin.origin = "https://evil.example";
    acl::CallerPage local{.window = "main", .webview = "main", .local = true, .origin = ""};
    for (const auto& caller : {otherWindow, otherOrigin, local})
        EXPECT_FALSE(acl::authorize_command(authority, "plugin:app|version", caller)) << caller.window;
    // The denial wins over the matching allow for plugin:event|listen.
    EXPECT_FALSE(acl::authorize_command(authority, "plugin:event|listen", site_page()));
    EXPECT_FALSE(acl::authorize_command(authority, "plugin:app|name", site_page()));
}

}  // namespace
