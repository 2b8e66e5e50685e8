/*
 * Runs the update check over the network. check_for_update wraps ask_endpoints so that failures
 * come back as an error result. ask_endpoints computes the client options and installer kind once,
 * then asks each endpoint in order. ask_endpoint turns one request into an EndpointOutcome. Each
 * outcome goes into an EndpointLoop: its feed decides whether the next endpoint is asked, and its
 * finish gives the answer.
 */
#include "update/check/check_for_update.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/http/headers.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/check/endpoint_template.hpp"
#include "update/check/installer_kind.hpp"
#include "update/check/manifest_body.hpp"

namespace velmora::update {

namespace {

// An Accept header the client already set is kept as is; JSON is asked for only when there is
// none.
http::Headers check_headers(const http::Headers& clientHeaders) {
    http::Headers headers = clientHeaders;
    if (!http::find_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");
    return headers;
}

// One endpoint's request, reduced to what the loop needs to know.
boost::asio::awaitable<EndpointOutcome> ask_endpoint(const UpdateClient& client, const url::Url& endpoint,
                                                     InstallerKind kind, const http::ClientOptions& options) {
    auto address = template_endpoint(client, endpoint, kind);
    if (!address) co_return AddressInvalid{std::move(address).error()};
    auto made = http::make_client(options);
    if (!made) co_return ClientFailed{std::move(made).error()};
    // A new client is made for every endpoint, all from the same options.
    const http::Client http = std::move(*made);
    http::Request request{address->href(), check_headers(client.headers)};
    auto sending = http::get(http, request);
    auto sent = co_await std::move(sending);
    if (!sent) co_return SendFailed{std::move(sent).error()};
    http::Response response = std::move(*sent);
    // A status outside 200-299, or a 204, decides the outcome here and the body is never read; any
    // other 2xx status goes on to the body.
    if (auto decided = outcome_of_status(response.status())) co_return std::move(*decided);
    ManifestBody body;
    // Refused before a byte is read: the response goes with its transfer.
    if (auto room = body.expect(response.content_length()); !room) co_return BodyReadFailed{std::move(room).error()};
    // The sink captures body by reference. Both live in this coroutine's frame until read_body's
    // await completes.
    http::ChunkSink keep = [&body](std::string_view chunk) { return body.append(chunk); };
    auto read = co_await http::read_body(response, std::move(keep));
    if (!read) co_return BodyReadFailed{std::move(read).error()};
    co_return outcome_of_json(body.parse());
}

boost::asio::awaitable<CheckResult> ask_endpoints(UpdateClient client, NetworkInputs network) {
    const http::ClientOptions options = updater_client_options(client.settings, network);
    const InstallerKind kind = installed_bundle_kind();
    EndpointLoop loop;
    for (const auto& endpoint : client.endpoints) {
        auto outcome = co_await ask_endpoint(client, endpoint, kind, options);
        // Stops at the first outcome that ends the loop; otherwise every endpoint is asked and
        // finish decides from what was gathered.
        if (loop.feed(std::move(outcome)) == LoopStep::stop) break;
    }
    co_return std::move(loop).finish(client, kind);
}

}  // namespace

http::ClientOptions updater_client_options(const UpdateSettings& settings, const NetworkInputs& network) {
    return {.user_agent = std::string(updater_user_agent),
            .accept_invalid_certs = settings.dangerousAcceptInvalidCerts,
            .accept_invalid_hostnames = settings.dangerousAcceptInvalidHostnames,
            .allow_insecure_redirects = settings.dangerousInsecureTransportProtocol,
            .ca_file = network.caFile,
            .internet_settings = network.internetSettings};
}

boost::asio::awaitable<CheckResult> check_for_update(UpdateClient client, NetworkInputs network) {
    // An allocation failure anywhere on the way (the body, the JSON reader) is the check's error.
    auto checking = runtime::errors_as_values(ask_endpoints(std::move(client), std::move(network)));
    co_return co_await std::move(checking);
}

}  // namespace velmora::update
