/*
 * Parses an absolute URL string into a Url in one forward pass of a state machine, and writes a
 * Url back out as text. parse_url first builds a CleanInput, which repairs the UTF-8, trims outer
 * controls and drops inner tabs and newlines. It then passes that view to a Parser, whose run loop
 * handles the byte at p_ on each turn and switches on the current State. Components are appended
 * to url_ as they are read, so the path is normalised in place (dot segments, drive letters)
 * instead of being kept as a list. Parser holds only a view, so the CleanInput must outlive run();
 * the returned Url owns its own strings.
 */
#include "platform/url/url.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "platform/url/encode_sets.hpp"
#include "platform/url/host.hpp"

namespace velmora::url {

namespace {

using namespace detail;

// at() returns this for any index outside the input, so states can test for end of input like an
// ordinary character. No byte can equal it, because at() widens through unsigned char.
constexpr int eof = -1;

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Covers everything from NUL through space. The comparison is unsigned, so bytes of multi-byte
// UTF-8 (0x80 and up) are never trimmed.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Percent-encoded dots count in either letter case, so "%2E" and "%2e" both name the current
// segment.
bool is_single_dot(std::string_view s) { return s == "." || ascii::equal_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
    return s == ".." || ascii::equal_ignoring_case(s, ".%2e") || ascii::equal_ignoring_case(s, "%2e.") ||
           ascii::equal_ignoring_case(s, "%2e%2e");
}

// Accepts both "C:" and "C|"; end_segment rewrites the bar to a colon when it starts a file path.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The input as the state machine sees it: well-formed UTF-8, outer C0 controls and spaces
// trimmed, tabs and newlines removed. Copies only when something must change.
class CleanInput {
public:
    // When utf8::repair returns a copy, that copy becomes the working text, and the trim and tab
    // filter below run on it.
    explicit CleanInput(std::string_view raw) {
        if (auto repaired = utf8::repair(raw)) {
            owned_ = std::move(*repaired);
            raw = owned_;
        }
        std::size_t begin = 0, end = raw.size();
        while (begin < end && is_c0_or_space(raw[begin])) ++begin;
        while (end > begin && is_c0_or_space(raw[end - 1])) --end;
        raw = raw.substr(begin, end - begin);
        // In the common case there is no tab or newline, so the view just narrows onto the trimmed
        // text and nothing is copied beyond any repair.
        if (std::none_of(raw.begin(), raw.end(), is_tab_or_newline)) {
            view_ = raw;
            return;
        }
        std::string cleaned;
        cleaned.reserve(raw.size());
        for (char c : raw)
            if (!is_tab_or_newline(c)) cleaned += c;
        // cleaned is complete before it replaces owned_, so the earlier reads through raw, which
        // may point into owned_, are finished by then.
        owned_ = std::move(cleaned);
        view_ = owned_;
    }
    // view_ may point into this object's owned_, so a copy would go on viewing the source's
    // buffer.
    CleanInput(const CleanInput&) = delete;
    CleanInput& operator=(const CleanInput&) = delete;

    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};

// Each state names where the reader is in the URL. A state that wants the next state to see the
// same byte steps p_ back by one.
enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    path_or_authority,
    special_authority_ignore_slashes,
    authority,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

class Parser {
public:
    // The view is not copied, so the input must stay alive until run() returns.
    explicit Parser(std::string_view input) : in_(input), n_(static_cast<std::ptrdiff_t>(input.size())) {}

    Result<Url> run() {
        State state = State::scheme_start;
        for (p_ = 0;; ++p_) {
            const int c = at(p_);
            switch (state) {
                case State::scheme_start:
                    // Empty input fails here, as does anything that does not start with a letter:
                    // without a base, only absolute URLs parse.
                    if (!is_ascii_alpha(c)) return fail("invalid URL: relative URL without a base");
                    url_.scheme += ascii::to_lower(static_cast<char>(c));
                    state = State::scheme;
                    break;

                case State::scheme:
                    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                        url_.scheme += ascii::to_lower(static_cast<char>(c));
                    } else if (c == ':') {
                        special_ = special_scheme(url_.scheme);
                        if (url_.scheme == "file") {
                            state = State::file;
                        } else if (special_) {
                            state = State::special_authority_slashes;
                        } else if (at(p_ + 1) == '/') {
                            state = State::path_or_authority;
                            ++p_;
                        } else {
                            url_.opaque_path = true;
                            url_.path.reserve(static_cast<std::size_t>(n_ - p_));
                            state = State::opaque_path;
                        }
                    } else {
                        // Reaching end of input, or a disallowed byte, before any colon means
                        // there is no scheme, as in "abc" or "a b:c".
                        return fail("invalid URL: relative URL without a base");
                    }
                    break;

                case State::special_authority_slashes:
                    // Exactly "//" is skipped. Otherwise the byte is read again, and
                    // special_authority_ignore_slashes skips any mix of slashes and backslashes
                    // that follows, so "http:\\a" and "http:/a" both reach host a.
                    if (c == '/' && at(p_ + 1) == '/')
                        ++p_;
                    else
                        --p_;
                    state = State::special_authority_ignore_slashes;
                    break;

                case State::path_or_authority:
                    if (c == '/') {
                        state = State::authority;
                    } else {
                        state = State::path;
                        --p_;
                    }
                    break;

                case State::special_authority_ignore_slashes:
                    if (c != '/' && c != '\\') {
                        state = State::authority;
                        --p_;
                    }
                    break;

                case State::authority:
                    // parse_authority leaves p_ on the byte that ended the authority, or at the
                    // end; stepping back lets path_start read that delimiter.
                    TRY(parse_authority());
                    state = State::path_start;
                    --p_;
                    break;

                case State::file:
                    // File URLs always get a host, which stays empty unless file_host finds one.
                    url_.host = std::string();
                    if (c == '/' || c == '\\') {
                        state = State::file_slash;
                    } else {
                        state = State::path;
                        --p_;
                    }
                    break;

                case State::file_slash:
                    if (c == '/' || c == '\\') {
                        state = State::file_host;
                    } else {
                        state = State::path;
                        --p_;
                    }
                    break;

                case State::file_host: {
                    std::ptrdiff_t end = p_;
                    while (end < n_ && !is_path_delimiter(in_[end])) ++end;
                    // buffer holds everything up to the next delimiter, and p_ moves to its last
                    // byte so the loop resumes at the delimiter.
                    std::string_view buffer = in_.substr(p_, end - p_);
                    p_ = end - 1;
                    if (is_windows_drive_letter(buffer)) {
                        // A drive letter is not a host: it starts the path.
                        open_segment();
                        url_.path += buffer;
                        state = State::path;
                    } else if (buffer.empty()) {
                        state = State::path_start;
                    } else {
                        std::string host = TRY(parse_host(buffer, false));
                        if (host == "localhost") host.clear();
                        url_.host = std::move(host);
                        state = State::path_start;
                    }
                    break;
                }

                case State::path_start:
                    // Reserves the rest of the input plus one byte, for a leading "/" that the
                    // input may lack.
                    url_.path.reserve(static_cast<std::size_t>(n_ - p_) + 1);
                    // Special schemes always enter the path state, swallowing one leading slash or
                    // backslash, so their path is never empty. A non-special URL at end of input
                    // keeps an empty path.
                    if (special_) {
                        state = State::path;
                        if (c != '/' && c != '\\') --p_;
                    } else if (c == '?') {
                        start_query();
                        state = State::query;
                    } else if (c == '#') {
                        start_fragment();
                        state = State::fragment;
                    } else if (c != eof) {
                        state = State::path;
                        if (c != '/') --p_;
                    }
                    break;

                case State::path:
                    // End of input and every delimiter close the segment. Only a real slash, or a
                    // backslash for special schemes, tells end_segment that another segment
                    // follows.
                    if (c == eof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
                        const bool slash = c == '/' || (special_ && c == '\\');
                        end_segment(slash);
                        if (c == '?') {
                            start_query();
                            state = State::query;
                        } else if (c == '#') {
                            start_fragment();
                            state = State::fragment;
                        }
                    } else {
                        // Take the whole run of ordinary bytes at once.
                        std::ptrdiff_t end = p_;
                        while (end < n_ && !is_path_delimiter(in_[end])) ++end;
                        if (!segment_open_) open_segment();
                        // Encoded bytes go straight into url_.path after the segment's "/", so
                        // end_segment can inspect the segment in place.
                        percent_encode(url_.path, in_.substr(p_, end - p_), path_set);
                        p_ = end - 1;
                    }
                    break;

                case State::opaque_path:
                    if (c == '?') {
                        start_query();
                        state = State::query;
                    } else if (c == '#') {
                        start_fragment();
                        state = State::fragment;
                    } else if (c != eof) {
                        std::ptrdiff_t end = p_;
                        while (end < n_ && in_[end] != '?' && in_[end] != '#') ++end;
                        std::string_view run = in_.substr(p_, end - p_);
                        // A space just before the query or fragment is encoded, so that the
                        // path keeps it when they are removed.
                        const bool space_before_delimiter = end < n_ && run.back() == ' ';
                        if (space_before_delimiter) run.remove_suffix(1);
                        percent_encode(url_.path, run, c0_control_set);
                        if (space_before_delimiter) url_.path += "%20";
                        p_ = end - 1;
                    }
                    break;

                case State::query:
                    if (c == '#') {
                        start_fragment();
                        state = State::fragment;
                    } else if (c != eof) {
                        std::ptrdiff_t end = p_;
                        while (end < n_ && in_[end] != '#') ++end;
                        // The encode set depends on whether the scheme is special.
                        percent_encode(*url_.query, in_.substr(p_, end - p_), special_ ? special_query_set : query_set);
                        p_ = end - 1;
                    }
                    break;

                case State::fragment:
                    if (c != eof) {
                        // A fragment runs to the end of input, so the whole remainder is encoded
                        // at once and p_ jumps to the last byte.
                        percent_encode(*url_.fragment, in_.substr(p_), fragment_set);
                        p_ = n_ - 1;
                    }
                    break;
            }
            if (p_ >= n_) break;
        }
        return std::move(url_);
    }

private:
    // Widening through unsigned char keeps bytes 0x80 and up positive and distinct from eof.
    int at(std::ptrdiff_t i) const { return i >= 0 && i < n_ ? static_cast<unsigned char>(in_[i]) : eof; }

    bool is_path_delimiter(char c) const { return c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }

    bool is_authority_end(char c) const { return c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }

    // Userinfo, host and port in one pass: the userinfo ends at the last "@" before the
    // authority's end, and every earlier "@" is data.
    Result<void> parse_authority() {
        // Scans from p_ to the first delimiter and leaves p_ on that delimiter, or at n_.
        std::ptrdiff_t end = p_;
        while (end < n_ && !is_authority_end(in_[end])) ++end;
        std::string_view authority = in_.substr(p_, end - p_);
        p_ = end;

        std::size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at_sign);
            // Only the first colon splits: "u:p:q@h" gives username "u" and password "p:q". With
            // no colon, the whole userinfo is the username and the password stays empty.
            std::size_t colon = userinfo.find(':');
            percent_encode(url_.username, userinfo.substr(0, colon), userinfo_set);
            if (colon != std::string_view::npos) percent_encode(url_.password, userinfo.substr(colon + 1), userinfo_set);
            authority.remove_prefix(at_sign + 1);
            if (authority.empty()) return fail("invalid URL: empty host");
        }

        // A colon inside brackets belongs to an IPv6 literal, so "[::1]:8080" splits after the
        // closing bracket.
        bool inside_brackets = false;
        std::size_t colon = std::string_view::npos;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            char c = authority[i];
            if (c == ':' && !inside_brackets) {
                colon = i;
                break;
            }
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
        }
        std::string_view host = authority.substr(0, colon);
        if (colon != std::string_view::npos && host.empty()) return fail("invalid URL: empty host");
        if (special_ && host.empty()) return fail("invalid URL: empty host");
        url_.host = TRY(parse_host(host, !special_));

        if (colon != std::string_view::npos) {
            std::string_view digits = authority.substr(colon + 1);
            std::uint32_t port = 0;
            // The bound is checked after each digit, so the 32-bit value never exceeds 65535*10+9.
            // "65536" fails on its last digit, and "0080" reads as 80.
            for (char c : digits) {
                if (!is_ascii_digit(c)) return fail("invalid URL: invalid port number");
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                if (port > 0xFFFF) return fail("invalid URL: invalid port number");
            }
            // An empty port ("h:") or one equal to the scheme's default leaves port unset. For
            // schemes without a default, nullopt never equals the number, so any port is kept.
            if (!digits.empty() && default_port(url_.scheme) != port) url_.port = static_cast<std::uint16_t>(port);
        }
        return {};
    }

    // Room for the rest of the input up front: most of it usually lands in one component.
    void start_query() {
        url_.query.emplace();
        url_.query->reserve(static_cast<std::size_t>(n_ - p_));
    }
    void start_fragment() {
        url_.fragment.emplace();
        url_.fragment->reserve(static_cast<std::size_t>(n_ - p_));
    }

    // The segment being read is written straight into the path, after its "/".
    void open_segment() {
        // segment_start_ records where this segment's "/" sits, so end_segment can cut the segment
        // off by resizing back to it.
        segment_start_ = url_.path.size();
        url_.path += '/';
        segment_open_ = true;
    }

    void end_segment(bool slash) {
        if (!segment_open_) {
            push_segment({});
            return;
        }
        segment_open_ = false;
        std::string_view segment = std::string_view(url_.path).substr(segment_start_ + 1);
        // ".." removes itself and the previous segment. If it ended the path, an empty segment is
        // added, so "/a/b/.." becomes "/a/" rather than "/a".
        if (is_double_dot(segment)) {
            url_.path.resize(segment_start_);
            shorten_path();
            if (!slash) push_segment({});
        } else if (is_single_dot(segment)) {
            url_.path.resize(segment_start_);
            if (!slash) push_segment({});
        } else {
            // Applies only to the first segment of a file path; the path is "/X|" or "/X:" here,
            // so index 2 holds the drive's separator.
            if (url_.scheme == "file" && segment_start_ == 0 && is_windows_drive_letter(segment)) url_.path[2] = ':';
        }
    }

    void push_segment(std::string_view segment) {
        url_.path += '/';
        url_.path += segment;
    }

    // Segments never hold a "/", so the last one starts at the last "/". Each byte is
    // scanned here at most once, as the scan removes it.
    void shorten_path() {
        if (url_.path.empty()) return;
        if (url_.scheme == "file" && url_.path.size() == 3 &&
            is_normalized_windows_drive_letter(std::string_view(url_.path).substr(1)))
            return;
        // Non-empty list paths always start with "/", so rfind finds one: "/a/b" becomes "/a", and
        // "/a" becomes empty.
        url_.path.resize(url_.path.rfind('/'));
    }

    std::string_view in_;
    std::ptrdiff_t n_;
    // Index of the byte being handled. States move it directly when they consume runs or read a
    // byte again.
    std::ptrdiff_t p_ = 0;
    // Set when the scheme ends; it decides whether a backslash is a delimiter and which host and
    // query rules apply.
    bool special_ = false;
    Url url_;
    // Whether url_.path ends in a segment still being read; segment_start_ is the offset of that
    // segment's "/".
    bool segment_open_ = false;
    std::size_t segment_start_ = 0;
};

}  // namespace

// Recomputed from the scheme text on each call, since Url stores no flag for it.
bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::href() const {
    std::string out;
    // The 16 extra bytes cover the fixed delimiters and a port of up to five digits.
    out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) + path.size() +
                (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
    out += scheme;
    out += ':';
    // Authority parts are printed only when a host is present. Credentials get an "@" whenever
    // either is non-empty, and the colon appears only with a password.
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && path.starts_with("//")) {
        // Keeps an empty first segment from reading back as an authority.
        out += "/.";
    }
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

// The Url built by Parser owns its strings, so clean can be destroyed once run() returns.
Result<Url> parse_url(std::string_view input) {
    CleanInput clean(input);
    return Parser(clean.view()).run();
}

}  // namespace velmora::url
