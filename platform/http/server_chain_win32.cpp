/*
 * Judges a server certificate with the Windows chain engine. verify_server_chain builds the chain
 * with revocation checking and refuses it on its trust status, described by trust_fault. It then
 * runs the SSL policy with the host name. ChainChecks turns off the chain part or the host part,
 * and each failure message starts with `refused`.
 */
#include "platform/http/server_chain_win32.hpp"

#include <wininet.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/os/native_text.hpp"

namespace velmora::http {

namespace {

constexpr std::string_view refused = "SSL certificate problem: ";

// Eight zero-padded hex digits: 5 becomes "0x00000005".
std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

// What cannot be learned about revocation is no fault of the chain.
constexpr DWORD revocation_unknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

std::string trust_fault(DWORD status) {
    struct Reason {
        DWORD bits;
        std::string_view text;
    };
    constexpr std::array reasons{
        Reason{CERT_TRUST_IS_REVOKED, "the certificate has been revoked"},
        Reason{CERT_TRUST_IS_NOT_TIME_VALID, "the certificate has expired or is not valid yet"},
        Reason{CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN,
               "the certificate was not issued by a trusted authority"},
        Reason{CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature in the certificate chain is invalid"},
        Reason{CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "the certificate is not meant for a TLS server"},
    };
    // The first entry in array order whose bits are set decides, so a certificate both revoked and
    // expired reports revoked.
    for (const Reason& reason : reasons)
        if (status & reason.bits) return std::string(reason.text);
    return "the certificate chain is not valid (trust status " + hex(status) + ")";
}

std::string_view without_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

Result<void> verify_server_chain(PCCERT_CONTEXT certificate, std::string_view host, ChainChecks checks) {
    // With both checks off, the certificate is accepted without building a chain.
    if (!checks.chain && !checks.host) return {};
    LPSTR usage = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = &usage;
    // Revocation is requested only when the chain is judged.
    const DWORD flags = checks.chain ? CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : 0;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store is the additional store, so the intermediates the server sent
    // can complete the chain.
    if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &para, flags, nullptr,
                                   &chain))
        return fail(std::string(refused) + "the certificate chain could not be built (" + hex(::GetLastError()) + ")");

    // The policy alone is not enough: Wine's passes a chain whose issuer is not found at all.
    const DWORD status = chain->TrustStatus.dwErrorStatus & ~revocation_unknown;
    // The unknown-revocation bits are masked out, so only a definite fault, such as revoked,
    // refuses.
    if (checks.chain && status != CERT_TRUST_NO_ERROR) {
        ::CertFreeCertificateChain(chain);
        return fail(std::string(refused) + trust_fault(status));
    }

    // With brackets left on, an IPv6 host would fail the name match.
    const std::wstring name = os::to_native(without_brackets(host));
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // Revocation was judged above, revoked refused.
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
    // With the chain check off, the policy skips root, dates and usage, and only the name is left.
    if (!checks.chain)
        ssl.fdwChecks |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                         SECURITY_FLAG_IGNORE_WRONG_USAGE;
    if (!checks.host) ssl.fdwChecks |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    ssl.pwszServerName = const_cast<wchar_t*>(name.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS verdict{};
    verdict.cbSize = sizeof verdict;
    const BOOL judged = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict);
    ::CertFreeCertificateChain(chain);
    if (!judged) return fail(std::string(refused) + "the certificate chain policy failed (" + hex(::GetLastError()) + ")");
    if (verdict.dwError == ERROR_SUCCESS) return {};
    // A name mismatch gets its own message naming the host; any other policy error reports its
    // code in hex.
    if (static_cast<HRESULT>(verdict.dwError) == CERT_E_CN_NO_MATCH)
        return fail(std::string(refused) + "the certificate does not name " + std::string(without_brackets(host)));
    return fail(std::string(refused) + "the certificate chain policy refused it (" + hex(verdict.dwError) + ")");
}

}  // namespace velmora::http
