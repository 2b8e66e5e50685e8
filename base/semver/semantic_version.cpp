/*
 * Parses and orders semantic versions. A cursor parser walks the text once and stops at the first
 * fault, with a message that names the offending character and the part being parsed. to_string
 * writes the fields back in canonical form. Ordering works on the stored strings: first the three
 * numbers, then the dot-separated pre-release identifiers, then build metadata as the final
 * tie-break. Each identifier compares by numeric value when it is all digits and byte by byte
 * otherwise, and is_newer_version reduces that order to a strict "greater than".
 */
#include "base/semver/semantic_version.hpp"

#include <cstddef>
#include <cstdio>
#include <limits>

namespace velmora::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// The empty string does not count as numeric, so compare_identifier ranks it as alphanumeric.
bool is_all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

// Quoted for error texts; bytes outside printable ASCII as \xNN so a message never carries raw control bytes.
std::string describe_char(char c) {
    // The cast keeps bytes above 0x7F from turning negative, so the range test and %02X see 0x80
    // to 0xFF. DEL (0x7F) is escaped too.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    char buf[8];
    // Eight bytes hold the longest form: quote, backslash, x, two digits, quote and the
    // terminator.
    std::snprintf(buf, sizeof buf, "'\\x%02X'", byte);
    return buf;
}

// text_ is a view, so the input must outlive the parser; pos_ only ever moves forward.
class VersionParser {
public:
    explicit VersionParser(std::string_view text) : text_(text) {}

    Result<SemanticVersion> parse() {
        // Tested first so that empty input gets its own message instead of "end of input while
        // parsing major version number".
        if (text_.empty()) return fail("empty string, expected a semantic version");
        SemanticVersion v;
        v.major = TRY(number("major version number"));
        TRY(expect('.', "major version number"));
        v.minor = TRY(number("minor version number"));
        TRY(expect('.', "minor version number"));
        v.patch = TRY(number("patch version number"));
        // Build metadata may follow the patch number directly: "1.2.3+7" skips the pre-release
        // branch.
        if (peek('-')) {
            ++pos_;
            v.pre = TRY(identifiers("pre-release identifier", true));
        }
        if (peek('+')) {
            ++pos_;
            v.build = TRY(identifiers("build metadata", false));
        }
        // Leftover text is reported against the last part parsed. "1.2.3x" yields "after patch
        // version number"; "1.2.3-rc.1 x" stops at the space and yields "after pre-release
        // identifier".
        if (pos_ < text_.size()) {
            const char* after = !v.build.empty() ? "build metadata"
                                : !v.pre.empty() ? "pre-release identifier"
                                                 : "patch version number";
            return fail("unexpected character " + describe_char(text_[pos_]) + " after " + after);
        }
        return v;
    }

private:
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    Result<void> expect(char c, const char* after) {
        if (pos_ >= text_.size()) return fail(std::string("unexpected end of input after ") + after);
        if (text_[pos_] != c)
            return fail("unexpected character " + describe_char(text_[pos_]) + " after " + after);
        ++pos_;
        return {};
    }

    Result<std::uint64_t> number(const char* what) {
        if (pos_ >= text_.size()) return fail(std::string("unexpected end of input while parsing ") + what);
        if (!is_digit(text_[pos_]))
            return fail("unexpected character " + describe_char(text_[pos_]) + " while parsing " + what);
        std::size_t start = pos_;
        std::uint64_t value = 0;
        bool overflow = false;
        // The whole digit run is consumed even after overflow, so the error names the right part
        // and the leading-zero check sees every digit. Example: at value 1844674407370955161,
        // digit 5 passes because (max-5)/10 equals the value, while digit 6 sets overflow.
        for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_) {
            auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            value = value * 10 + digit;
        }
        // Checked before overflow, so a long number starting with 0 reports the leading zero. "0"
        // alone is accepted; "01" is not.
        if (pos_ - start > 1 && text_[start] == '0') return fail(std::string("invalid leading zero in ") + what);
        if (overflow) return fail(std::string("value of ") + what + " exceeds the 64-bit maximum");
        return value;
    }

    // Dot-separated identifiers up to the next "+" or the end; numeric pre-release identifiers
    // may not carry leading zeros, build identifiers may.
    Result<std::string> identifiers(const char* what, bool pre) {
        // The whole list, dots included, is returned as one string starting at this position.
        std::size_t start = pos_;
        for (;;) {
            std::size_t ident = pos_;
            while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
            std::string_view id = text_.substr(ident, pos_ - ident);
            // "1.2.3-" and "1.2.3-a." end the input; "1.2.3-a..b" and "1.2.3-+b" hit an empty
            // segment; any other byte is reported as it stands.
            if (id.empty()) {
                if (pos_ >= text_.size()) return fail(std::string("unexpected end of input while parsing ") + what);
                if (text_[pos_] == '.' || text_[pos_] == '+')
                    return fail(std::string("empty identifier segment in ") + what);
                return fail("unexpected character " + describe_char(text_[pos_]) + " while parsing " + what);
            }
            // Only numeric pre-release identifiers are checked: "01" fails, while "0a" and a build
            // identifier "01" pass.
            if (pre && id.size() > 1 && id[0] == '0' && is_all_digits(id))
                return fail(std::string("invalid leading zero in ") + what);
            // Any byte other than '.' ends the list, leaving '+' or trailing junk for parse().
            if (!peek('.')) break;
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// By value: leading zeros stripped, fewer digits lower, then digit by digit; on equal value,
// fewer leading zeros lower, so distinct texts never compare equal.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    std::size_t za = a.find_first_not_of('0');
    std::size_t zb = b.find_first_not_of('0');
    if (za == std::string_view::npos) za = a.size();
    if (zb == std::string_view::npos) zb = b.size();
    std::string_view va = a.substr(za), vb = b.substr(zb);
    if (auto c = va.size() <=> vb.size(); c != 0) return c;
    if (auto c = compare_bytes(va, vb); c != 0) return c;
    return za <=> zb;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool na = is_all_digits(a), nb = is_all_digits(b);
    if (na && nb) return compare_numeric(a, b);
    // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_bytes(a, b);
}

// Each list is split at its first dot and the heads are compared. When all heads match so far, the
// list that ends first is lower: "alpha" < "alpha.1" because false <=> true is less.
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
    for (;;) {
        std::size_t da = a.find('.'), db = b.find('.');
        if (auto c = compare_identifier(a.substr(0, da), b.substr(0, db)); c != 0) return c;
        bool more_a = da != std::string_view::npos, more_b = db != std::string_view::npos;
        if (!more_a || !more_b) return more_a <=> more_b;
        a.remove_prefix(da + 1);
        b.remove_prefix(db + 1);
    }
}

}  // namespace

Result<SemanticVersion> parse_version(std::string_view text) { return VersionParser(text).parse(); }

// The '-' and '+' are not stored in pre and build, so they are added back here. Valid parsed text
// round-trips unchanged.
std::string to_string(const SemanticVersion& version) {
    std::string s = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
    if (!version.pre.empty()) s += '-' + version.pre;
    if (!version.build.empty()) s += '+' + version.build;
    return s;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release without pre-release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // At this point both pre strings are empty or both are non-empty; the lists are compared only
    // in the second case.
    if (!a.pre.empty())
        if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
    // Build metadata only breaks ties; none at all ranks lowest.
    if (a.build.empty() || b.build.empty()) return !a.build.empty() <=> !b.build.empty();
    // Both build strings are non-empty here, so each list has at least one identifier.
    return compare_identifier_lists(a.build, b.build);
}

// Versions that are fully equal, build metadata included, are not newer.
bool is_newer_version(const SemanticVersion& release, const SemanticVersion& running) {
    return compare_versions(release, running) == std::strong_ordering::greater;
}

}  // namespace velmora::semver
