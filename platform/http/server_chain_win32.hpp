// The server's certificate judged by the system's chain engine against the system store:
// the chain and its own trust status, then the SSL policy with the host name.
//
// Revocation: the chain is checked for revocation (but for its root), and a certificate
// found revoked is refused; a chain whose revocation cannot be learned (no revocation
// data in it, or the distribution points out of reach) is accepted, so that a client
// without a route to them still works.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string_view>

#include "base/result.hpp"

namespace velmora::http {

struct ChainChecks {
    bool chain = true;  // the issuers up to a trusted root, dates, usage, revocation
    bool host = true;   // the certificate names the host
};

// `certificate` with the intermediates that its store holds (the server's own list);
// `host` is a name or an address, IPv6 ones with or without brackets.
Result<void> verify_server_chain(PCCERT_CONTEXT certificate, std::string_view host, ChainChecks checks = {});

}  // namespace velmora::http
