// Proxy choice from the system's proxy environment variables.
//
// Each variable is read upper case first, then lower case (an empty value counts
// as unset). For an https URL: HTTPS_PROXY, else ALL_PROXY; for http: HTTP_PROXY,
// else ALL_PROXY. HTTP_PROXY is not read when REQUEST_METHOD is set, since a CGI
// request can plant it through its Proxy header. NO_PROXY lists hosts reached
// directly: "*" for all, domain names (matching the name and its subdomains;
// a leading "." or "*." is allowed), IP addresses and CIDR ranges, separated by
// commas or blanks.
//
// The registry settings that the Windows build reads after the variables
// (Internet Settings: ProxyEnable, ProxyServer, ProxyOverride) have no
// counterpart here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
std::string select_proxy(const ProxyEnvironment& env, std::string_view scheme, std::string_view host);

// Whether `host` is listed in the NO_PROXY text `list`.
bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace velmora::http
