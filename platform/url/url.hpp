// URLs parsed by the WHATWG URL Standard's basic parser (absolute input, no base).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::url {

// Components hold their serialised forms, as the standard's API getters expose them
// without their delimiters (scheme without ":", query without "?", fragment without "#").
struct Url {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;    // serialised host: domain, IPv4, "[IPv6]", opaque host, or empty
    std::optional<std::uint16_t> port;  // unset when absent or equal to the scheme's default
    std::string path;                   // serialised path: "/a/b" for a list path, or the opaque path
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    std::string href() const;
    bool is_special() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// Any bytes are accepted: ill-formed UTF-8 reads as U+FFFD. A failure's text begins with
// "invalid URL: " and names the cause ("relative URL without a base", "empty host",
// "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
// "invalid domain character", "invalid international domain name").
Result<Url> parse_url(std::string_view input);

}  // namespace velmora::url
