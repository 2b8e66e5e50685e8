// Page-command permissions: the catalog of every plugin's permissions and the resolved grants.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::acl {

// std::less<> on std::string compares byte by byte (unsigned), a prefix first.
template <class V>
using OrderedMap = std::map<std::string, V, std::less<>>;

// Entries of one kind keyed by their own `identifier`, in the same order, held as one sorted
// array: for a table filled once in key order and then only read, one allocation holds every
// entry and each identifier is stored once. Iterating yields (identifier, entry) pairs.
// Built from std::map and std::vector instead, the catalog takes build_context from under
// 30 µs to over 50 µs (bench/context).
template <class V>
class IdentifierMap {
public:
    using key_type = std::string;
    using mapped_type = V;
    using value_type = std::pair<const std::string&, const V&>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IdentifierMap::value_type;
        using reference = value_type;
        using difference_type = std::ptrdiff_t;
        struct pointer {
            value_type item;
            const value_type* operator->() const noexcept { return &item; }
        };

        const_iterator() = default;
        explicit const_iterator(const V* at) noexcept : at_(at) {}
        reference operator*() const noexcept { return {at_->identifier, *at_}; }
        pointer operator->() const noexcept { return {**this}; }
        const_iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) noexcept { return const_iterator(at_++); }
        friend bool operator==(const_iterator, const_iterator) = default;

    private:
        const V* at_ = nullptr;
    };
    using iterator = const_iterator;

    const_iterator begin() const noexcept { return const_iterator(items_.data()); }
    const_iterator end() const noexcept { return const_iterator(items_.data() + items_.size()); }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    const_iterator find(std::string_view identifier) const {
        const auto [at, found] = locate(identifier);
        return found ? const_iterator(&*at) : end();
    }
    bool contains(std::string_view identifier) const { return locate(identifier).second; }
    const V& at(std::string_view identifier) const {
        const auto [at, found] = locate(identifier);
        if (!found) throw std::out_of_range("no such identifier");
        return *at;
    }

    // The entry under `identifier`, made empty but for its identifier when there is none (then
    // true). Its identifier must stay as it is.
    std::pair<V&, bool> try_emplace(std::string_view identifier) {
        auto [at, found] = locate(identifier);
        if (found) return {*at, false};
        if (at == items_.end() && items_.size() < items_.capacity()) {
            // Nothing stored moves, so `identifier` stays valid even if it views into the array.
            V& made = items_.emplace_back();
            made.identifier.assign(identifier);
            return {made, true};
        }
        std::string text(identifier);  // the array may move, and `identifier` may view into it
        auto made = items_.emplace(at);
        made->identifier = std::move(text);
        return {*made, true};
    }

    // Stores `entry` under its identifier; false when it replaced an entry.
    bool insert_or_assign(V entry) {
        auto [at, found] = locate(entry.identifier);
        if (found) {
            *at = std::move(entry);
            return false;
        }
        items_.insert(at, std::move(entry));
        return true;
    }

    friend bool operator==(const IdentifierMap&, const IdentifierMap&) = default;

private:
    using Items = std::vector<V>;

    // Where `identifier` is or would go; one comparison when it is above every stored one.
    std::pair<typename Items::iterator, bool> locate(std::string_view identifier) {
        if (items_.empty() || items_.back().identifier < identifier) return {items_.end(), false};
        auto at = std::lower_bound(items_.begin(), items_.end(), identifier,
                                   [](const V& item, std::string_view k) { return item.identifier < k; });
        return {at, at->identifier == identifier};
    }
    std::pair<typename Items::const_iterator, bool> locate(std::string_view identifier) const {
        const auto [at, found] = const_cast<IdentifierMap&>(*this).locate(identifier);
        return {at, found};
    }

    Items items_;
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
        // Made first: `args` may name one of the names, and a string that is moved in keeps the
        // variant from building a temporary of itself.
        std::string added(std::forward<Args>(args)...);
        if (std::holds_alternative<std::monostate>(names_)) return names_.template emplace<std::string>(std::move(added));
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
    IdentifierMap<PermissionEntry> permissions{};  // each entry under its own identifier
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
    std::string origin;   // serialised origin of the sending document ("https://host", "null")
    std::string document{};  // identifies the sending document among all documents of the run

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
