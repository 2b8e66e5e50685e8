// The update check on the network: each endpoint in turn, one new HTTP client per
// request, the answers folded by the EndpointLoop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "platform/os/internet_settings.hpp"
#include "update/check/endpoint_loop.hpp"
#include "update/check/update_client.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

// The update service's product token, sent as User-Agent.
inline constexpr std::string_view updater_user_agent = "velmora-updater/1.0.0";

// What update requests take from outside the program, read at its edge: the authorities
// they trust and the user's proxy settings in the registry.
struct NetworkInputs {
    std::string caFile;  // a PEM file trusted in place of the system store; empty: the system store
    os::InternetSettings internetSettings{};  // Windows' Internet Settings; none elsewhere
};

// The HTTP client settings of every update request: the product token, the trusted
// authorities, the registry's proxy settings and the two transport checks that the
// settings may relax.
http::ClientOptions updater_client_options(const UpdateSettings& settings, const NetworkInputs& network);

// Consumes the client: it is released when the check completes. Waits on the
// network without holding a thread; the answer is an error, none (no newer
// release) or the descriptor of the offered release.
boost::asio::awaitable<CheckResult> check_for_update(UpdateClient client, NetworkInputs network);

}  // namespace velmora::update
