// What the HTTP client does differently on each operating system: how it opens, copies,
// probes and watches curl's sockets, and how it has the server's certificate checked
// (curl_system_posix.cpp, curl_system_win32.cpp).
#pragma once

#include <curl/curl.h>

#ifdef _WIN32
#include <boost/asio/generic/stream_protocol.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/http/client.hpp"

namespace velmora::http::detail {

// Waits on a socket for Asio: a descriptor on POSIX, a socket on the completion port on Windows.
#ifdef _WIN32
using SocketWaiter = boost::asio::generic::stream_protocol::socket;
#else
using SocketWaiter = boost::asio::posix::stream_descriptor;
#endif

// A socket for a connection, not inherited by programs that the process starts;
// CURL_SOCKET_BAD on failure.
curl_socket_t socket_open(int family, int type, int protocol);
int socket_close(curl_socket_t fd);
// A handle of our own to a socket that curl keeps, for watching it; CURL_SOCKET_BAD on failure.
curl_socket_t socket_duplicate(curl_socket_t fd);
// Hands `fd` to `waiter`, which closes it from then on.
void socket_assign(SocketWaiter& waiter, curl_socket_t fd, boost::system::error_code& ec);
// Whether the socket can be read (or written) without waiting, right now.
bool socket_ready_now(curl_socket_t fd, bool read);

// The server that the current hop's TLS connection must prove itself to be.
struct PeerCheck {
    std::string host;  // as in the URL, IPv6 addresses in brackets
    bool tls = false;  // the hop is https
    CURL* easy = nullptr;
    bool chain = true;  // the issuers, dates, usage and revocation
    bool name = true;   // the host name
    std::optional<Error> refusal;  // why the last connection was refused
};

// The TLS settings of a request: TLS 1.2 at least, the chain and host checks of `options`.
// On Windows the chain is checked again by the system's chain engine once the handshake
// is done and before the request is sent, against `peer` (kept alive with the handle);
// a refusal ends the transfer with CURLE_ABORTED_BY_CALLBACK and leaves its reason in it.
Result<void> set_tls_options(CURL* easy, const ClientOptions& options, PeerCheck& peer);

}  // namespace velmora::http::detail
