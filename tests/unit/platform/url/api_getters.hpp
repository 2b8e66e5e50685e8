// The URL Standard's API getters, computed from our record, for comparing with browsers' data.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.hpp"

namespace velmora::url::testing {

inline nlohmann::json api_getters(const Url& url) {
    std::string hostname = url.host.value_or("");
    std::string port = url.port ? std::to_string(*url.port) : "";
    return {
        {"href", url.href()},
        {"protocol", url.scheme + ":"},
        {"username", url.username},
        {"password", url.password},
        {"hostname", hostname},
        {"host", port.empty() ? hostname : hostname + ":" + port},
        {"port", port},
        {"pathname", url.path},
        {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
        {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""},
    };
}

// JSON text as a browser's test harness shows it, escapes kept readable.
inline std::string printable(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::url::testing
