/*
 * Builds the permission catalog from constant tables: each command of a plugin set yields an
 * "allow-" and a "deny-" permission whose identifier is formatted at compile time, and the set's
 * default group is copied as written. The identifier table, its sizes and the build loop all walk
 * sets, then prefixes, then commands in the same order, so identifiers[index] lines up with the
 * command being inserted. A static_assert checks that plugin keys and each set's identifiers
 * ascend, which lets every map be filled by appending at its end.
 */
#include "context/permission_catalog.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora::context {

namespace {

using sv = std::string_view;

// One plugin's set: its commands in stored order and its default group's members as written.
struct PermissionSet {
    // Plugin key in the catalog; keys must ascend from set to set, or stored_in_order fails the
    // build.
    sv key;
    // Command names as the page sends them, with underscores; the hyphenated identifiers formed
    // from them must ascend within the set.
    std::span<const sv> commands;
    // Copied unchanged into the plugin's group named "default".
    std::span<const sv> defaultMembers;
};

// No commands, so "core" adds nothing to the identifier table; it only carries a default group
// that names each core plugin's own default group.
constexpr std::array<sv, 0> core_commands{};
constexpr std::array<sv, 9> core_members{
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default",
};

// All 15 commands get allow and deny entries, while the default group below names 8 of the allow
// entries.
constexpr std::array<sv, 15> app_commands{
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
    "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    "supports_multiple_windows", "toolkit_version", "version",
};
constexpr std::array<sv, 8> app_members{
    "allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};

constexpr std::array<sv, 4> event_commands{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<sv, 4> event_members{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::array<sv, 5> image_commands{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<sv, 5> image_members{
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};

constexpr std::array<sv, 22> menu_commands{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
    "text",
};
constexpr std::array<sv, 22> menu_members{
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
    "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
    "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon",
};

constexpr std::array<sv, 8> path_commands{
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::array<sv, 8> path_members{
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
    "allow-extname", "allow-basename", "allow-is-absolute",
};

constexpr std::array<sv, 1> resources_commands{"close"};
constexpr std::array<sv, 1> resources_members{"allow-close"};

constexpr std::array<sv, 12> tray_commands{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
    "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
constexpr std::array<sv, 12> tray_members{
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click",
};

constexpr std::array<sv, 18> webview_commands{
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size",
};
// The default group names 4 of the 18 webview allow entries.
constexpr std::array<sv, 4> webview_members{
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools",
};

constexpr std::array<sv, 78> window_commands{
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
    "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
    "toggle_maximize", "unmaximize", "unminimize",
};
// Members use the hyphenated identifier, so "get_all_windows" appears as "allow-get-all-windows";
// 28 of the 78 window commands are named here.
constexpr std::array<sv, 28> window_members{
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable", "allow-is-maximizable",
    "allow-is-minimizable", "allow-is-closable", "allow-is-visible", "allow-is-enabled", "allow-title",
    "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize",
};

constexpr std::array<sv, 4> updater_commands{"check", "download", "download_and_install", "install"};
constexpr std::array<sv, 4> updater_members{
    "allow-check", "allow-download", "allow-install", "allow-download-and-install",
};

// Keys ascend byte by byte: "core" is a prefix of "core:app" and so sorts first, and "updater"
// follows every "core:" key. A key placed out of order fails stored_in_order.
constexpr std::array<PermissionSet, 11> sets{{
    {"core", core_commands, core_members},
    {"core:app", app_commands, app_members},
    {"core:event", event_commands, event_members},
    {"core:image", image_commands, image_members},
    {"core:menu", menu_commands, menu_members},
    {"core:path", path_commands, path_members},
    {"core:resources", resources_commands, resources_members},
    {"core:tray", tray_commands, tray_members},
    {"core:webview", webview_commands, webview_members},
    {"core:window", window_commands, window_members},
    {"updater", updater_commands, updater_members},
}};

// Order matters twice: prefixes[0] marks allow entries in build_permission_catalog, and "allow"
// sorting before "deny" keeps each set's identifiers ascending.
constexpr std::array<sv, 2> prefixes{"allow", "deny"};

// Two prefixes times 167 commands gives 334 identifiers; start holds one more offset than this.
constexpr std::size_t identifier_count = [] {
    std::size_t n = 0;
    for (const PermissionSet& set : sets) n += prefixes.size() * set.commands.size();
    return n;
}();

// Exact text size with no separators or terminators: "allow-emit" takes 5 + 1 + 4 = 10 bytes,
// "deny-emit" 9.
constexpr std::size_t identifier_bytes = [] {
    std::size_t n = 0;
    for (const PermissionSet& set : sets)
        for (sv prefix : prefixes)
            for (sv command : set.commands) n += prefix.size() + 1 + command.size();
    return n;
}();

// Every identifier of every set, formatted at compile time in insertion order: per set, its
// "allow-" identifiers, then its "deny-" ones, each half in command order.
struct IdentifierTable {
    // All identifiers back to back; none is NUL-terminated, so the views operator[] returns are
    // not C strings.
    std::array<char, identifier_bytes> text{};
    // start[i] is where identifier i begins; the extra last offset closes the final identifier, so
    // identifier i always spans start[i] to start[i + 1].
    std::array<std::uint32_t, identifier_count + 1> start{};

    constexpr sv operator[](std::size_t i) const { return {text.data() + start[i], start[i + 1] - start[i]}; }
};

// Filled in the same set, prefix, command order that build_permission_catalog reads it in;
// changing one of the two loops alone would pair identifiers with the wrong commands.
constexpr IdentifierTable identifiers = [] {
    IdentifierTable table;
    std::size_t at = 0;
    std::size_t index = 0;
    for (const PermissionSet& set : sets) {
        for (sv prefix : prefixes) {
            for (sv command : set.commands) {
                table.start[index++] = static_cast<std::uint32_t>(at);
                for (char c : prefix) table.text[at++] = c;
                table.text[at++] = '-';
                // Underscores become hyphens, so "emit_to" under "allow" yields "allow-emit-to";
                // the command stored in the entry keeps its underscore.
                for (char c : command) table.text[at++] = c == '_' ? '-' : c;
            }
        }
    }
    // The closing offset, equal to identifier_bytes once every identifier is written.
    table.start[index] = static_cast<std::uint32_t>(at);
    return table;
}();

// Every map is filled in ascending key order, so each key goes on the end with a single
// comparison and none repeats; a set edited out of order fails the build instead.
constexpr bool stored_in_order() {
    std::size_t index = 0;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        // Requiring strictly ascending keys also rules out a repeated set.
        if (s > 0 && !(sets[s - 1].key < sets[s].key)) return false;
        const std::size_t count = prefixes.size() * sets[s].commands.size();
        // Only neighbours inside one set are compared, since each set fills its own permission
        // map; identifiers such as "allow-new" do repeat across sets.
        for (std::size_t i = 1; i < count; ++i)
            if (!(identifiers[index + i - 1] < identifiers[index + i])) return false;
        index += count;
    }
    return true;
}
// Evaluated at compile time, so an out-of-order edit stops the build.
static_assert(stored_in_order());

// Built in its slot of the array rather than moved in.
void insert_permission(acl::IdentifierMap<acl::PermissionEntry>& permissions, sv identifier, sv command, bool allow) {
    // The identifier is new and above every stored one, and capacity was reserved, so try_emplace
    // takes its append branch and nothing stored moves.
    acl::PermissionEntry& entry = permissions.try_emplace(identifier).first;
    (allow ? entry.allowedCommands : entry.deniedCommands).emplace_back(command);
}

// The hint at end() is right because set keys ascend, so each insert takes constant time; the new,
// empty PluginPermissions is returned for the caller to fill.
acl::PluginPermissions& insert_plugin_permissions(acl::PermissionCatalog& catalog, sv key) {
    return catalog.emplace_hint(catalog.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple())
        ->second;
}

}  // namespace

acl::PermissionCatalog build_permission_catalog() {
    acl::PermissionCatalog catalog;
    // Advances through the identifier table in step with the loops below; after the last set it
    // equals identifier_count.
    std::size_t index = 0;
    for (const PermissionSet& set : sets) {
        acl::PluginPermissions& plugin = insert_plugin_permissions(catalog, set.key);
        // A group named "default" with an empty description, holding the set's default members in
        // written order.
        plugin.defaultGroup.emplace(acl::PermissionGroup{
            "default", "", {set.defaultMembers.begin(), set.defaultMembers.end()}});
        // Exactly this set's permission count, which keeps every insert_permission on the append
        // path; for "core:event" that is 2 × 4 = 8.
        plugin.permissions.reserve(prefixes.size() * set.commands.size());
        // Allow entries for every command first, then deny entries, as in the table; prefix ==
        // prefixes[0] routes the command to allowedCommands, otherwise to deniedCommands.
        for (sv prefix : prefixes)
            for (sv command : set.commands)
                insert_permission(plugin.permissions, identifiers[index++], command, prefix == prefixes[0]);
    }
    return catalog;
}

}  // namespace velmora::context
