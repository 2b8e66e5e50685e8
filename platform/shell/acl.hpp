// Page-command permissions: the catalog of every plugin's permissions and the resolved grants.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::acl {

// std::less<> on std::string compares byte by byte (unsigned), a prefix first.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

struct PermissionGroup {
    std::string identifier{};
    std::string description{};
    // Permission identifiers of the same plugin, or "<plugin key>:<group>" references; kept as written.
    std::vector<std::string> members{};

    friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

struct ScopeValues {
    std::optional<std::vector<nlohmann::json>> allow{};
    std::optional<std::vector<nlohmann::json>> deny{};

    friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

struct PermissionEntry {
    std::string identifier{};
    std::vector<std::string> allowedCommands{};
    std::vector<std::string> deniedCommands{};
    std::optional<std::string> description{};
    ScopeValues valueLists{};
    std::optional<std::vector<std::uint8_t>> byteList{};
    std::uint64_t number = 0;

    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct PluginPermissions {
    std::optional<PermissionGroup> defaultGroup{};
    std::optional<nlohmann::json> jsonValue{};
    OrderedMap<PermissionEntry> permissions{};
    OrderedMap<PermissionGroup> groups{};

    friend bool operator==(const PluginPermissions&, const PluginPermissions&) = default;
};

// Plugin key ("core", "core:window", "updater", ...) to that plugin's permissions.
using PermissionCatalog = OrderedMap<PluginPermissions>;

// Where a command came from, as the page channel reports it.
struct CallerPage {
    std::string window{};   // window label
    std::string webview{};  // web-view label
    bool local = false;   // served from the application's own origin
    std::string origin;   // serialised origin of a remote page ("https://host")

    friend bool operator==(const CallerPage&, const CallerPage&) = default;
};

// One grant of one command, limited to the pages it names.
struct GrantRecord {
    std::string capability{};
    std::vector<std::string> windows{};   // window labels; "*" matches every window
    std::vector<std::string> webviews{};  // web-view labels; "*" matches every web view
    bool local = true;                  // granted to the application's own origin
    std::vector<std::string> remoteOrigins{};  // remote origins granted, exact
    std::optional<std::uint64_t> scopeId{};

    friend bool operator==(const GrantRecord&, const GrantRecord&) = default;
};

struct ScopeSet {
    std::vector<nlohmann::json> allow{};
    std::vector<nlohmann::json> deny{};

    friend bool operator==(const ScopeSet&, const ScopeSet&) = default;
};

struct GrantTable {
    OrderedMap<std::vector<GrantRecord>> allowedGrants{};  // command text -> grants
    OrderedMap<std::vector<GrantRecord>> deniedGrants{};
    std::map<std::uint64_t, ScopeSet> auxMapA{};  // command scopes by scope id
    OrderedMap<ScopeSet> auxMapB{};               // global scopes by plugin key
    bool checkLocalAppCommands = false;

    friend bool operator==(const GrantTable&, const GrantTable&) = default;
};

}  // namespace velmora::acl
