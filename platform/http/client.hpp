// HTTPS client on libcurl's multi interface, driven by the Asio runtime: a request
// in flight holds no thread, so `co_await` suspends the calling task and frees
// its worker until the network has something for it.
//
// Every request is a GET over HTTP/1.1 with no body, over TLS 1.2 or later.
// Redirects are followed, at most 10 in a row (the eleventh is an error), each hop
// with the same headers and through the proxy that the system's proxy settings
// name for that hop's scheme and host (see proxy.hpp); a redirect from https to
// plain http is an error unless the options allow it. No time limit applies; the
// body is delivered as sent (no Accept-Encoding is offered); the certificate chain
// and host name are checked against the system store, on Windows by the system's
// chain engine before any byte of a request is sent (each connection, every hop).
//
// No exception leaves the client: an allocation failure on its way, in a body
// sink included, ends the request with the error "out of memory".
//
//   auto client = CO_TRY(http::make_client({.user_agent = "velmora-updater/1.0.0"}));
//   http::Request request{url, {{"Accept", "application/json"}}};
//   auto sent = co_await http::get(client, request);
//   auto response = CO_TRY(std::move(sent));
//   if (!http::is_success(response.status())) ...
//   auto read = co_await http::read_body_text(response);
//   std::string body = CO_TRY(std::move(read));
//
// g++ 12 pitfalls: it destroys aggregate and braced temporaries inside a co_await
// expression twice, so name the Request (and a body callback) first; and
// CO_TRY(co_await ...) crashes the compiler, so await into a variable first.
//
// A client binds to the executor of the first coroutine that sends with it; all
// its requests then run on that runtime, and the client and its responses must
// not outlive it. Requests of one client may run concurrently and share its
// connections; each new client starts with none.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/status.hpp"
#include "platform/os/internet_settings.hpp"

namespace velmora::http {

struct ClientOptions {
    // Sent as User-Agent: a product token, component name "/" version.
    std::string user_agent{};
    // Skip the certificate chain check (self-signed, expired, unknown issuer).
    bool accept_invalid_certs = false;
    // Skip matching the host name against the certificate.
    bool accept_invalid_hostnames = false;
    // Follow a redirect that leaves https for plain http.
    bool allow_insecure_redirects = false;
    // A PEM file of certificate authorities trusted in place of the system store;
    // the system store when empty.
    std::string ca_file{};
    // The user's Internet Settings as the caller read them: the proxy for what the
    // proxy variables leave unset.
    os::InternetSettings internet_settings{};
};

struct Request {
    std::string url{};  // absolute http or https URL
    // Sent in order after Host and User-Agent. An Accept here replaces the
    // client's default "Accept: */*".
    Headers headers{};
};

namespace detail {
class Transfer;
class Session;
}  // namespace detail

class Response;

// Takes one chunk of a body; an error (or an exception) stops the transfer and ends
// read_body with it.
using ChunkSink = std::function<Result<void>(std::string_view)>;

// A configured client; copies share one connection pool.
class Client {
public:
    const ClientOptions& options() const noexcept;

private:
    friend Result<Client> make_client(ClientOptions options);
    friend boost::asio::awaitable<Result<Response>> get(const Client& client, Request request);
    explicit Client(std::shared_ptr<detail::Session> session) : session_(std::move(session)) {}
    std::shared_ptr<detail::Session> session_;
};

// Checks the options and reads the proxy variables from the environment once.
Result<Client> make_client(ClientOptions options);

// The head of the final response (after redirects); the body is read from it
// with read_body or read_body_text. Dropping it before the body has been read
// aborts the transfer.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    std::uint16_t status() const noexcept;
    // The final response's headers as received; values without surrounding blanks.
    const Headers& headers() const noexcept;
    // Content-Length by content_length_value; none when absent or unreadable.
    std::optional<std::uint64_t> content_length() const noexcept;
    // The URL of the final response, after redirects.
    const std::string& url() const noexcept;

private:
    friend boost::asio::awaitable<Result<Response>> get(const Client& client, Request request);
    friend boost::asio::awaitable<Result<void>> read_body(Response& response, ChunkSink on_chunk);
    explicit Response(std::shared_ptr<detail::Transfer> transfer);
    std::shared_ptr<detail::Transfer> transfer_;
};

// Sends a GET and completes once the final response's head has arrived. Fails with
// the client's own text on a transport, TLS, proxy or redirect failure (the limit,
// a scheme other than http or https, or a hop off https that is not allowed).
boost::asio::awaitable<Result<Response>> get(const Client& client, Request request);

// Delivers the body chunk by chunk, in order, as it arrives, then completes; fails
// with the client's text when the body breaks off (a body cut short included).
// When `on_chunk` returns an error, no further chunk is delivered, the transfer
// and its connection are dropped, and read_body fails with that error.
// `on_chunk` runs on a runtime worker while the caller is suspended; it must not
// block or call into the same client. The body can be read once.
boost::asio::awaitable<Result<void>> read_body(Response& response, ChunkSink on_chunk);

// The whole body as one string.
boost::asio::awaitable<Result<std::string>> read_body_text(Response& response);

// The total length that a Content-Length value announces: visible ASCII or tabs
// only, read as an unsigned 64-bit decimal with an optional leading "+" and
// nothing else around it; otherwise none.
std::optional<std::uint64_t> content_length_value(std::string_view value) noexcept;

}  // namespace velmora::http
