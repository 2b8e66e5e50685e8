// Proxy choice from the system's proxy settings: the environment variables first,
// then, on Windows, the user's Internet Settings for what the variables leave unset.
//
// Each variable is read upper case first, then lower case (an empty value counts
// as unset). For an https URL: HTTPS_PROXY, else ALL_PROXY; for http: HTTP_PROXY,
// else ALL_PROXY. HTTP_PROXY is not read when REQUEST_METHOD is set, since a CGI
// request can plant it through its Proxy header. NO_PROXY lists hosts reached
// directly: "*" for all, domain names (matching the name and its subdomains;
// a leading "." or "*." is allowed), IP addresses and CIDR ranges, separated by
// commas or blanks.
//
// Internet Settings count only when ProxyEnable is set. A URL whose scheme has no
// proxy variable (nor ALL_PROXY) takes the ProxyServer entry for its scheme, and
// is then sent direct when NO_PROXY lists its host or, with NO_PROXY unset, when
// ProxyOverride does. ProxyServer is "host:port" for every scheme, or entries
// "scheme=host:port" separated by ";" (an entry without "scheme=" serves the
// schemes not named; the first entry for a scheme counts). ProxyOverride is a
// ";"-separated list of host patterns in which "*" stands for any run of
// characters, and "<local>" for every host name without a dot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/internet_settings.hpp"

namespace velmora::http {

struct ProxyEnvironment {
    std::string all;       // ALL_PROXY
    std::string http;      // HTTP_PROXY, empty when REQUEST_METHOD is set
    std::string https;     // HTTPS_PROXY
    std::string no_proxy;  // NO_PROXY
};

// Reads the variables through `lookup` (the value of a variable, or none).
ProxyEnvironment read_proxy_environment(const std::function<std::optional<std::string>(const char*)>& lookup);
// Reads them from this process's environment.
ProxyEnvironment read_proxy_environment();

// The proxy for a URL with this scheme (lower case) and host (an IPv6 address
// with or without brackets); empty for a direct connection.
std::string select_proxy(const ProxyEnvironment& env, const os::InternetSettings& registry, std::string_view scheme,
                         std::string_view host);
inline std::string select_proxy(const ProxyEnvironment& env, std::string_view scheme, std::string_view host) {
    return select_proxy(env, {}, scheme, host);
}

// Whether `host` is listed in the NO_PROXY text `list`.
bool no_proxy_matches(std::string_view list, std::string_view host);

// The ProxyServer entry for `scheme` (lower case), trimmed; empty when there is none.
std::string proxy_server_for(std::string_view proxy_server, std::string_view scheme);

// Whether `host` matches a pattern of the ProxyOverride text `list`.
bool proxy_override_matches(std::string_view list, std::string_view host);

}  // namespace velmora::http
