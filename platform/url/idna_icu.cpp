#include "platform/url/idna.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <memory>
#include <utility>
#include <vector>

namespace velmora::url::detail {

namespace {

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

// One UTS 46 call; the errors that count are in `errors`.
bool uts46_call(const UIDNA* idna, std::string_view domain, std::string& out, std::uint32_t& errors) {
    out.resize(domain.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<std::size_t>(length));
        errors = info.errors & ~lenient_errors;
        return true;
    }
    return false;
}

Result<std::string> uts46_call_to_ascii(const UIDNA* idna, std::string_view domain) {
    std::string out;
    std::uint32_t errors = 0;
    if (!uts46_call(idna, domain, out, errors) || errors != 0) return fail(std::string(idna_error));
    return out;
}

// Whether an ASCII result holds a right-to-left label once its Punycode is decoded.
bool has_rtl_label(const UIDNA* idna, std::string_view ascii) {
    std::string unicode(ascii.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToUnicodeUTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()), unicode.data(),
                                             static_cast<int32_t>(unicode.size()), &info, &status);
    if (U_FAILURE(status)) return false;
    const char* s = unicode.data();
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        UCharDirection dir = u_charDirection(c);
        if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC || dir == U_ARABIC_NUMBER) return true;
    }
    return false;
}

// The next "." or ideographic, fullwidth or halfwidth full stop at or after `from`.
std::pair<std::size_t, std::size_t> next_separator(std::string_view domain, std::size_t from) {
    for (std::size_t i = from; i < domain.size(); ++i) {
        if (domain[i] == '.') return {i, 1};
        if (domain[i] == '\xE3' || domain[i] == '\xEF') {
            std::string_view three = domain.substr(i, 3);
            if (three == "\xE3\x80\x82" || three == "\xEF\xBC\x8E" || three == "\xEF\xBD\xA1") return {i, 3};
        }
    }
    return {std::string_view::npos, 0};
}

// ICU rewrites its whole output for every label, which is quadratic in the length of a
// long domain. Such domains go through in groups of labels, cut at label separators that
// map to "." and that nothing composes with. The bidi rule binds every label once any
// label is right-to-left, so groups without one are checked again behind a Hebrew label.
Result<std::string> uts46_to_ascii_grouped(const UIDNA* idna, std::string_view domain) {
    constexpr std::size_t group_size = 256;
    struct Group {
        std::string_view input;
        std::string output;
        bool rtl = false;
    };
    std::vector<Group> groups;
    std::size_t start = 0;
    for (std::size_t i = 0;;) {
        auto [at, length] = next_separator(domain, i);
        if (at == std::string_view::npos) {
            groups.push_back({domain.substr(start), {}, false});
            break;
        }
        if (at - start >= group_size) {
            groups.push_back({domain.substr(start, at - start), {}, false});
            start = at + length;
        }
        i = at + length;
    }

    bool any_rtl = false;
    for (Group& group : groups) {
        if (group.input.empty()) continue;
        group.output = TRY(uts46_call_to_ascii(idna, group.input));
        group.rtl = has_rtl_label(idna, group.output);
        any_rtl = any_rtl || group.rtl;
    }
    if (any_rtl) {
        for (const Group& group : groups) {
            if (group.rtl || group.input.empty()) continue;
            TRY(uts46_call_to_ascii(idna, "\xD7\x90." + std::string(group.input)));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i) out += '.';
        out += groups[i].output;
    }
    return out;
}

}  // namespace

Result<std::string> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > 0x7FFFFFF) return fail(std::string(idna_error));
    if (domain.size() <= 512) return uts46_call_to_ascii(idna, domain);
    return uts46_to_ascii_grouped(idna, domain);
}

}  // namespace velmora::url::detail
