#include "platform/url/idna.hpp"

#include <unicode/uidna.h>

#include <memory>

#include "platform/url/encode_sets.hpp"

namespace velmora::url::detail {

namespace {

bool needs_uts46(std::string_view domain) {
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    // An ASCII label beginning with "xn--" must be checked as Punycode.
    std::size_t start = 0;
    while (start <= domain.size()) {
        std::size_t end = domain.find('.', start);
        if (end == std::string_view::npos) end = domain.size();
        std::string_view label = domain.substr(start, end - start);
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
            label[3] == '-')
            return true;
        start = end + 1;
    }
    return false;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* uts46() {
    // One shared instance: ICU's UTS 46 object is immutable and safe to use from many threads.
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// Hyphen placement and DNS lengths are only checked when strict.
constexpr std::uint32_t lenient_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (!needs_uts46(domain)) {
        std::string out(domain);
        for (char& c : out) c = ascii_lower(c);
        return out;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > 0x7FFFFFFF) return fail("invalid URL: invalid international domain name");

    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~lenient_errors) != 0)
            return fail("invalid URL: invalid international domain name");
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return fail("invalid URL: invalid international domain name");
}

}  // namespace velmora::url::detail
