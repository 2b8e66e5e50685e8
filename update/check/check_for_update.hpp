// The update check on the network: each endpoint in turn, one new HTTP client per
// request, the answers folded by the EndpointLoop.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "platform/http/client.hpp"
#include "update/check/endpoint_loop.hpp"
#include "update/check/update_client.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

// The update service's product token, sent as User-Agent.
inline constexpr std::string_view updater_user_agent = "velmora-updater/1.0.0";

// The HTTP client settings of every update request: the product token and the two
// transport checks that the settings may relax.
http::ClientOptions updater_client_options(const UpdateSettings& settings);

// Consumes the client: it is released when the check completes. Waits on the
// network without holding a thread; the answer is an error, none (no newer
// release) or the descriptor of the offered release.
boost::asio::awaitable<CheckResult> check_for_update(UpdateClient client);

namespace detail {

// Tests only: the check with the test-only fields of `extras` (its trusted
// authority) in every HTTP client. The product never calls it.
boost::asio::awaitable<CheckResult> check_for_update(UpdateClient client, http::ClientOptions extras);

}  // namespace detail

}  // namespace velmora::update
