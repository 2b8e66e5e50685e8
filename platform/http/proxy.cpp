/*
 * Chooses a proxy for a URL and decides whether a host bypasses it. select_proxy takes the
 * scheme's variable or ALL_PROXY and tests the host against NO_PROXY through no_proxy_matches,
 * which splits the list and hands each entry to entry_matches, with the host parsed as an address
 * only once. Only when neither variable is set does it turn to ProxyServer through
 * proxy_server_for and to ProxyOverride through proxy_override_matches, both of which walk ";"
 * lists with any_entry.
 */
#include "platform/http/proxy.hpp"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <array>
#include <charconv>
#include <cstring>

#include "base/ascii.hpp"
#include "platform/os/environment.hpp"

namespace velmora::http {

namespace {

// With HTTPS_PROXY="" and https_proxy="p:1" this gives "p:1"; an empty result means neither is
// usable.
std::string first_set(const std::function<std::optional<std::string>(const char*)>& lookup, const char* upper,
                      const char* lower) {
    for (const char* name : {upper, lower}) {
        if (auto value = lookup(name); value && !value->empty()) return *value;
    }
    return {};
}

std::string_view strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// An IPv4 address fills only the first 4 of the 16 bytes, and the rest stay zero.
struct Address {
    int family = 0;  // AF_INET or AF_INET6
    std::array<unsigned char, 16> bytes{};
    int bits() const { return family == AF_INET ? 32 : 128; }
};

// inet_pton needs a NUL-terminated string, hence the copy. The brackets go first, so "[::1]"
// parses as IPv6.
std::optional<Address> parse_address(std::string_view text) {
    std::string copy(strip_brackets(text));
    Address address;
    if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

// With bits=20, whole=2 bytes are compared with memcmp, then rest=4 masks the third byte with
// 0xF0.
bool prefix_equal(const Address& a, const Address& b, int bits) {
    int whole = bits / 8;
    if (std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(whole)) != 0) return false;
    int rest = bits % 8;
    if (rest == 0) return true;
    auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a.bytes[static_cast<std::size_t>(whole)] & mask) == (b.bytes[static_cast<std::size_t>(whole)] & mask);
}

bool entry_matches(std::string_view entry, std::string_view host, const std::optional<Address>& host_address) {
    if (entry == "*") return true;
    std::string_view address_part = entry;
    std::optional<int> prefix;
    if (auto slash = entry.find('/'); slash != std::string_view::npos) {
        address_part = entry.substr(0, slash);
        auto digits = entry.substr(slash + 1);
        int bits = -1;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // Trailing characters or no digits make the entry match nothing; a negative value is
        // caught below.
        if (ec != std::errc() || end != digits.data() + digits.size()) return false;
        prefix = bits;
    }
    if (auto entry_address = parse_address(address_part)) {
        // An address entry never matches a host name, nor an address of the other family.
        if (!host_address || host_address->family != entry_address->family) return false;
        int bits = prefix.value_or(entry_address->bits());
        if (bits < 0 || bits > entry_address->bits()) return false;
        return prefix_equal(*host_address, *entry_address, bits);
    }
    // A prefix after a name makes the entry match nothing.
    if (prefix) return false;
    std::string domain = ascii::to_lower(entry);
    // "*.example.com", ".example.com" and "example.com." all reduce to "example.com".
    if (domain.starts_with("*.")) domain.erase(0, 2);
    else if (domain.starts_with(".")) domain.erase(0, 1);
    if (domain.ends_with(".")) domain.pop_back();
    if (domain.empty()) return false;
    if (host == domain) return true;
    // The suffix must start at a label: "a.example.com" matches, "badexample.com" does not.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

ProxyEnvironment read_proxy_environment(const std::function<std::optional<std::string>(const char*)>& lookup) {
    ProxyEnvironment env;
    env.all = first_set(lookup, "ALL_PROXY", "all_proxy");
    // Any REQUEST_METHOD, even an empty one, suppresses HTTP_PROXY, since only its presence is
    // tested.
    if (!lookup("REQUEST_METHOD")) env.http = first_set(lookup, "HTTP_PROXY", "http_proxy");
    env.https = first_set(lookup, "HTTPS_PROXY", "https_proxy");
    env.no_proxy = first_set(lookup, "NO_PROXY", "no_proxy");
    return env;
}

ProxyEnvironment read_proxy_environment() {
    // The process's own environment block: on Windows the C runtime's copy misses what
    // was set after start.
    return read_proxy_environment([](const char* name) { return os::unicode_env(name); });
}

std::string select_proxy(const ProxyEnvironment& env, const os::InternetSettings& registry, std::string_view scheme,
                         std::string_view host) {
    const std::string* chosen = nullptr;
    // Schemes other than http and https are never proxied.
    if (scheme == "https") chosen = &env.https;
    else if (scheme == "http") chosen = &env.http;
    else return {};
    if (chosen->empty()) chosen = &env.all;
    // A proxy taken from the variables is tested only against NO_PROXY; the registry is never
    // read.
    if (!chosen->empty()) return no_proxy_matches(env.no_proxy, host) ? std::string() : *chosen;
    if (!registry.proxy_enable) return {};
    std::string proxy = proxy_server_for(registry.proxy_server, scheme);
    if (proxy.empty()) return {};
    // When NO_PROXY is set, it replaces ProxyOverride rather than adding to it.
    const bool direct = env.no_proxy.empty() ? proxy_override_matches(registry.proxy_override, host)
                                             : no_proxy_matches(env.no_proxy, host);
    return direct ? std::string() : proxy;
}

namespace {

std::string_view trim_spaces(std::string_view text) {
    constexpr std::string_view spaces = " \t\r\n";
    const auto start = text.find_first_not_of(spaces);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(spaces) - start + 1);
}

// Calls `each` with every trimmed, non-empty ";"-separated entry until it returns true.
template <class Each>
bool any_entry(std::string_view list, Each each) {
    while (!list.empty()) {
        const auto end = list.find(';');
        const std::string_view entry = trim_spaces(list.substr(0, end));
        // Empty pieces, as in "a;;b", are skipped without calling `each`.
        if (!entry.empty() && each(entry)) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

// "*" matches any run of characters, dots included; both sides are lower case.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point: `star` remembers the last "*", and `resume` is the
    // text position up to which it reaches. On a mismatch the star takes one more character and
    // matching restarts after it. With "*.corp" against "a.b.corp", the star grows until t reaches
    // ".corp".
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::string proxy_server_for(std::string_view proxy_server, std::string_view scheme) {
    std::string named, unnamed;
    // The callback returns false so that every entry is seen. For "http=a:1;b:2", https gets "b:2"
    // and http gets "a:1".
    any_entry(proxy_server, [&](std::string_view entry) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (unnamed.empty()) unnamed = entry;
        } else if (named.empty() && ascii::equal_ignoring_case(trim_spaces(entry.substr(0, equals)), scheme)) {
            named = trim_spaces(entry.substr(equals + 1));
        }
        return false;
    });
    return named.empty() ? unnamed : named;
}

bool proxy_override_matches(std::string_view list, std::string_view host) {
    std::string name = ascii::to_lower(strip_brackets(host));
    if (name.ends_with(".")) name.pop_back();
    if (name.empty()) return false;
    // An address is no host name, even an IPv6 one without a dot.
    const bool local = name.find_first_of(".:") == std::string::npos;
    return any_entry(list, [&](std::string_view entry) {
        // A host with a dot simply moves on to the next entry.
        if (ascii::equal_ignoring_case(entry, "<local>")) return local;
        // Patterns lose their brackets too, so "[::1]" matches the host "::1".
        return wildcard_matches(ascii::to_lower(strip_brackets(entry)), name);
    });
}

bool no_proxy_matches(std::string_view list, std::string_view host) {
    std::string name = ascii::to_lower(strip_brackets(host));
    if (name.ends_with(".")) name.pop_back();
    auto address = parse_address(name);
    constexpr std::string_view separators = ", \t\r\n";
    std::size_t pos = 0;
    while (pos < list.size()) {
        // Commas and blanks are both separators, so a run such as ", " yields no empty entry.
        auto start = list.find_first_not_of(separators, pos);
        if (start == std::string_view::npos) break;
        auto end = list.find_first_of(separators, start);
        if (end == std::string_view::npos) end = list.size();
        if (entry_matches(list.substr(start, end - start), name, address)) return true;
        pos = end;
    }
    return false;
}

}  // namespace velmora::http
