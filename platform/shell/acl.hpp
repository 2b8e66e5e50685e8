// Page-command permissions: the catalog of every plugin's permissions and the resolved grants.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::acl {

// std::less<> on std::string compares byte by byte (unsigned), a prefix first.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

// The same order held as one sorted array, for a table filled once in key order and then only
// read: one allocation for all its entries instead of a tree node each. Keys must not be
// changed through an iterator.
template <class V>
class SortedMap {
public:
    using key_type = std::string;
    using mapped_type = V;
    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    iterator find(std::string_view key) {
        auto it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    const_iterator find(std::string_view key) const { return const_cast<SortedMap&>(*this).find(key); }
    bool contains(std::string_view key) const { return find(key) != end(); }
    V& at(std::string_view key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("no such key");
        return it->second;
    }
    const V& at(std::string_view key) const { return const_cast<SortedMap&>(*this).at(key); }

    // A key above every stored one goes on the end without a search.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(std::string key, Args&&... args) {
        iterator it = end();
        if (!items_.empty() && !(items_.back().first < key)) {
            it = lower_bound(key);
            if (it->first == key) return {it, false};
        }
        it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }

    // Stores `value` under `key`; true when the key was new, false when a value was replaced.
    std::pair<iterator, bool> insert_or_assign(std::string key, V value) {
        auto [it, inserted] = try_emplace(std::move(key), std::move(value));
        if (!inserted) it->second = std::move(value);
        return {it, inserted};
    }

    friend bool operator==(const SortedMap&, const SortedMap&) = default;

private:
    iterator lower_bound(std::string_view key) {
        return std::lower_bound(items_.begin(), items_.end(), key,
                                [](const value_type& item, std::string_view k) { return item.first < k; });
    }

    std::vector<value_type> items_;
};

// A list of command names. A permission nearly always names one command, which is kept here
// without an allocation of its own; a second moves the names to a vector.
class CommandList {
public:
    using value_type = std::string;
    using iterator = std::string*;
    using const_iterator = const std::string*;

    CommandList() = default;
    CommandList(std::initializer_list<std::string> names) {
        for (const std::string& name : names) emplace_back(name);
    }

    const_iterator begin() const noexcept {
        if (const auto* one = std::get_if<std::string>(&names_)) return one;
        if (const auto* many = std::get_if<std::vector<std::string>>(&names_)) return many->data();
        return nullptr;
    }
    const_iterator end() const noexcept { return begin() + size(); }
    iterator begin() noexcept { return const_cast<std::string*>(std::as_const(*this).begin()); }
    iterator end() noexcept { return begin() + size(); }
    std::size_t size() const noexcept {
        if (std::holds_alternative<std::string>(names_)) return 1;
        if (const auto* many = std::get_if<std::vector<std::string>>(&names_)) return many->size();
        return 0;
    }
    bool empty() const noexcept { return size() == 0; }
    const std::string& operator[](std::size_t i) const noexcept { return begin()[i]; }
    std::string& operator[](std::size_t i) noexcept { return begin()[i]; }

    template <class... Args>
    std::string& emplace_back(Args&&... args) {
        if (std::holds_alternative<std::monostate>(names_))
            return names_.template emplace<std::string>(std::forward<Args>(args)...);
        std::string added(std::forward<Args>(args)...);  // before the list moves: args may name one of it
        if (auto* one = std::get_if<std::string>(&names_)) {
            std::vector<std::string> many;
            many.reserve(2);
            many.push_back(std::move(*one));
            names_ = std::move(many);
        }
        return std::get<std::vector<std::string>>(names_).emplace_back(std::move(added));
    }
    void push_back(std::string name) { emplace_back(std::move(name)); }

    friend bool operator==(const CommandList& a, const CommandList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const CommandList& a, const std::vector<std::string>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::variant<std::monostate, std::string, std::vector<std::string>> names_;
};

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
    CommandList allowedCommands{};
    CommandList deniedCommands{};
    std::optional<std::string> description{};
    ScopeValues valueLists{};
    std::optional<std::vector<std::uint8_t>> byteList{};
    std::uint64_t number = 0;

    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct PluginPermissions {
    std::optional<PermissionGroup> defaultGroup{};
    std::optional<nlohmann::json> jsonValue{};
    SortedMap<PermissionEntry> permissions{};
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
