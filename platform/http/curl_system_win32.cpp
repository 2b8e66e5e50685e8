#include "platform/http/curl_system.hpp"

#include <winsock2.h>
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include "platform/http/server_chain_win32.hpp"

namespace velmora::http::detail {

namespace {

constexpr DWORD socket_flags = WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT;

// CURLOPT_PREREQFUNCTION: the connection is up, its handshake done, no byte of the request
// sent. Under Wine, Schannel as curl drives it takes a certificate from any authority, so
// the chain is judged here once more, on every connection of every hop.
int on_prerequest(void* clientp, char*, char*, int, int) {
    auto* peer = static_cast<PeerCheck*>(clientp);
    if (!peer->tls) return CURL_PREREQFUNC_OK;
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(peer->easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
        session->backend != CURLSSLBACKEND_SCHANNEL || session->internals == nullptr) {
        peer->refusal.emplace("SSL certificate problem: no TLS session to check");
        return CURL_PREREQFUNC_ABORT;
    }
    PCCERT_CONTEXT certificate = nullptr;
    if (::QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                  &certificate) != SEC_E_OK ||
        certificate == nullptr) {
        peer->refusal.emplace("SSL certificate problem: the server sent no certificate");
        return CURL_PREREQFUNC_ABORT;
    }
    auto verified = verify_server_chain(certificate, peer->host, {.chain = peer->chain, .host = peer->name});
    ::CertFreeCertificateContext(certificate);
    if (verified) return CURL_PREREQFUNC_OK;
    peer->refusal.emplace(std::move(verified).error());
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace

curl_socket_t socket_open(int family, int type, int protocol) {
    return ::WSASocketW(family, type, protocol, nullptr, 0, socket_flags);
}

int socket_close(curl_socket_t fd) { return ::closesocket(fd); }

curl_socket_t socket_duplicate(curl_socket_t fd) {
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(fd, ::GetCurrentProcessId(), &info) != 0) return CURL_SOCKET_BAD;
    return ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, socket_flags);
}

void socket_assign(SocketWaiter& waiter, curl_socket_t fd, boost::system::error_code& ec) {
    WSAPROTOCOL_INFOW info{};
    int size = sizeof info;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL_INFOW, reinterpret_cast<char*>(&info), &size) != 0) {
        ec.assign(::WSAGetLastError(), boost::asio::error::get_system_category());
        return;
    }
    waiter.assign(boost::asio::generic::stream_protocol(info.iAddressFamily, info.iProtocol), fd, ec);
}

bool socket_ready_now(curl_socket_t fd, bool read) {
    WSAPOLLFD probe{fd, static_cast<SHORT>(read ? POLLRDNORM : POLLWRNORM), 0};
    return ::WSAPoll(&probe, 1, 0) > 0 && probe.revents != 0;
}

Result<void> set_tls_options(CURL* easy, const ClientOptions& options, PeerCheck& peer) {
    // Only the system store: the chain engine knows no other.
    if (!options.ca_file.empty()) return fail("a CA file in place of the system store is not supported on Windows");
    // TLS 1.0 and 1.1 are retired (RFC 8996); a proxy spoken to over TLS included.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    // The same revocation rule as the chain check's: unknown or unreachable passes, revoked fails.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    peer.easy = easy;
    peer.chain = !options.accept_invalid_certs;
    peer.name = !options.accept_invalid_hostnames;
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &peer);
    return {};
}

}  // namespace velmora::http::detail
