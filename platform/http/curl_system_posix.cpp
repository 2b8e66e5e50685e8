/*
 * The POSIX side of the platform hooks: sockets are plain descriptors opened and copied with
 * close-on-exec, probed with a zero-timeout poll, and TLS is verified by curl itself under the
 * options' switches.
 */
#include "platform/http/curl_system.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::http::detail {

curl_socket_t socket_open(int family, int type, int protocol) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int socket_close(curl_socket_t fd) { return ::close(fd); }

curl_socket_t socket_duplicate(curl_socket_t fd) {
    // F_DUPFD_CLOEXEC takes the lowest free descriptor and sets close-on-exec in the same call.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? CURL_SOCKET_BAD : copy;
}

void socket_assign(SocketWaiter& waiter, curl_socket_t fd, boost::system::error_code& ec) { waiter.assign(fd, ec); }

bool socket_ready_now(curl_socket_t fd, bool read) {
    pollfd probe{fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
    // Any returned event counts as ready, an error or hangup bit included.
    return ::poll(&probe, 1, 0) > 0 && probe.revents != 0;
}

// The PeerCheck is unused here, and the call always succeeds.
Result<void> set_tls_options(CURL* easy, const ClientOptions& options, PeerCheck&) {
    // TLS 1.0 and 1.1 are retired (RFC 8996); a proxy spoken to over TLS included.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    // 2 makes curl require that the certificate names the host; 0 turns that off.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (!options.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, options.ca_file.c_str());
    }
    return {};
}

}  // namespace velmora::http::detail
