/*
 * Parses JSON text into an nlohmann value with one loop instead of recursion. It keeps a stack of
 * pointers to the open containers and a slot pointer to where the next value is written. Scalars
 * are read straight into the slot. After each value, a closing loop takes commas and closing
 * brackets, pops finished containers and picks the next slot through next_slot. Every error goes
 * through fault, which reports the offset held in at_.
 */
#include "update/check/json_text.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace velmora::update {

namespace {

using nlohmann::json;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a number whose conversion was out of range is too large (rather than too small):
// the decimal exponent of its first significant digit decides.
bool overflows(std::string_view number) {
    // Only called for a number the reader already accepted, so it is not empty and its exponent
    // mark, if any, is followed by digits.
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t mark = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, mark);
    std::int64_t exponent = 0;
    if (mark != std::string_view::npos) {
        std::string_view digits = number.substr(mark + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            // Stopping here keeps the int64 sum from overflowing on a very long exponent.
            if (exponent > 1'000'000'000) break;  // far beyond any double either way
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    const std::size_t first = whole.find_first_not_of('0');
    // The decimal exponent of the first significant digit is the written exponent plus the whole
    // part's digits after leading zeros, minus one. For "123e307" that is 307 + 3 - 1 = 309 > 0,
    // so the number overflows.
    if (first != std::string_view::npos) return exponent + static_cast<std::int64_t>(whole.size() - first) - 1 > 0;
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
    const std::size_t significant = fraction.find_first_not_of('0');
    // With a zero whole part, the first nonzero fraction digit sets the exponent. In "0.001e-400"
    // it sits at index 2, giving -400 - 2 - 1 = -403, an underflow.
    return significant != std::string_view::npos && exponent - static_cast<std::int64_t>(significant) - 1 > 0;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Result<json> read() {
        // A full UTF-8 byte-order mark is skipped. A first byte 0xEF without the rest of the mark
        // is refused rather than read as a value.
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        else if (!text_.empty() && text_.front() == '\xEF') return fault("incomplete byte-order mark");
        json root;
        std::vector<json*> open;  // the containers being filled, innermost last
        json* slot = &root;       // where the next value goes
        for (;;) {
            skip_blanks();
            if (at_ == text_.size()) return fault("unexpected end of input; expected a value");
            const char c = text_[at_];
            if (c == '{' || c == '[') {
                // Checked before opening, so no more than json_nesting_limit containers are ever
                // open at once.
                if (open.size() == json_nesting_limit)
                    return fault("nested deeper than " + std::to_string(json_nesting_limit) + " levels");
                ++at_;
                *slot = c == '{' ? json::object() : json::array();
                skip_blanks();
                // An empty container is complete at once and goes straight to the closing loop.
                // Otherwise it is pushed, and its first slot is chosen, which for an object also
                // reads the first key.
                if (at_ < text_.size() && text_[at_] == (c == '{' ? '}' : ']')) {
                    ++at_;
                } else {
                    // Only the innermost open container gains elements, so the pointers held for
                    // the outer ones stay valid while it grows.
                    open.push_back(slot);
                    slot = TRY(next_slot(*slot));
                    continue;
                }
            } else if (c == '"') {
                *slot = TRY(read_string());
            } else if (c == '-' || is_digit(c)) {
                *slot = TRY(read_number());
            } else {
                TRY(read_literal(*slot));
            }

            // After a value: close what ends here, up to the next element or the end.
            for (;;) {
                skip_blanks();
                if (open.empty()) {
                    if (at_ == text_.size()) return root;
                    // A NUL after a complete value gets its own message, without the syntax-error
                    // prefix.
                    if (text_[at_] == '\0') return fail("NUL byte at offset " + std::to_string(at_) + ", after the JSON value");
                    return fault("unexpected text after the JSON value");
                }
                json& container = *open.back();
                const char close = container.is_object() ? '}' : ']';
                // A comma moves on to the next element of the innermost container. Its closing
                // bracket pops it, and the loop goes on to close or separate in the container
                // around it.
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    slot = TRY(next_slot(container));
                    break;
                }
                if (at_ < text_.size() && text_[at_] == close) {
                    ++at_;
                    open.pop_back();
                    continue;
                }
                return fault(container.is_object() ? "expected ',' or '}'" : "expected ',' or ']'");
            }
        }
    }

private:
    std::unexpected<Error> fault(std::string_view what) const {
        std::string text = "syntax error at offset " + std::to_string(at_) + ": ";
        text += what;
        // The message carries the offset at_ and also names a NUL byte found there.
        if (at_ < text_.size() && text_[at_] == '\0') text += " (a NUL byte)";
        return fail(std::move(text));
    }

    void skip_blanks() {
        while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
    }

    // The place of a container's next element; for an object, after its key.
    Result<json*> next_slot(json& container) {
        if (container.is_array()) {
            // An array's next slot is a new null element, which the value read next overwrites.
            container.push_back(json());
            return &container.back();
        }
        skip_blanks();
        if (at_ == text_.size() || text_[at_] != '"') return fault("expected a key");
        std::string key = TRY(read_string());
        skip_blanks();
        if (at_ == text_.size() || text_[at_] != ':') return fault("expected ':' after a key");
        ++at_;
        // A repeated key: its last value counts.
        return &container[std::move(key)];
    }

    Result<void> read_literal(json& out) {
        const std::string_view rest = text_.substr(at_);
        // Matches by prefix only. In "truex" the word true is taken, and the closing loop then
        // refuses the x.
        for (const auto& [word, value] : {std::pair<std::string_view, json>{"true", true}, {"false", false}, {"null", nullptr}}) {
            if (!rest.starts_with(word)) continue;
            out = value;
            at_ += word.size();
            return {};
        }
        return fault("expected a value");
    }

    Result<json> read_number() {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
            return at_ > from;
        };
        if (text_[at_] == '-') ++at_;
        // A leading 0 stands alone. In "01" the number ends after the 0, and the 1 is then refused
        // by the closing loop.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return fault("expected a digit");
        }
        bool whole = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            whole = false;
            if (!digits()) return fault("expected a digit after '.'");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            whole = false;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return fault("expected a digit in the exponent");
        }
        const std::string_view number = text_.substr(start, at_ - start);
        const char* const first = number.data();
        const char* const last = first + number.size();
        if (whole) {
            // Whole numbers that fit stay whole, as nlohmann keeps them; the rest are floats.
            if (number.front() == '-') {
                std::int64_t value = 0;
                // A whole number too large for its type fails from_chars and falls through to the
                // double conversion. So 18446744073709551616 becomes a float.
                if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return json(value);
            } else {
                std::uint64_t value = 0;
                if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return json(value);
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        // Out of range covers both ends, and overflows tells them apart. An overflow is refused,
        // with at_ moved back to the number's start. An underflow becomes zero with the number's
        // sign, so "-1e-400" gives -0.0.
        if (ec == std::errc::result_out_of_range) {
            if (overflows(number)) {
                at_ = start;
                return fault("number overflow");
            }
            value = number.front() == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != last) {
            at_ = start;
            return fault("unreadable number");
        }
        return json(value);
    }

    Result<std::string> read_string() {
        const std::size_t open = at_;
        // The closing quote first, so that the text is reserved once at its final size.
        std::size_t close = open + 1;
        for (;;) {
            // Two bytes are skipped after each backslash, so an escaped quote never ends the
            // string. This also ensures every backslash before close has a byte after it.
            close = text_.find_first_of("\"\\", close);
            if (close == std::string_view::npos) return fault("unterminated string");
            if (text_[close] == '"') break;
            close += 2;
        }
        std::string out;
        out.reserve(close - open - 1);
        at_ = open + 1;
        while (at_ < close) {
            // A run of plain characters at once.
            std::size_t run = at_;
            while (run < close) {
                const auto byte = static_cast<unsigned char>(text_[run]);
                // Printable ASCII other than the backslash is copied in runs. Control bytes,
                // escapes and non-ASCII bytes are handled one at a time below.
                if (byte < 0x20 || byte >= 0x80 || byte == '\\') break;
                ++run;
            }
            out.append(text_.substr(at_, run - at_));
            at_ = run;
            if (at_ == close) break;
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '\\') {
                TRY(read_escape(out));
            } else if (byte < 0x20) {
                constexpr auto hex = ascii::upper_hex_digits;
                return fault(std::string("control character U+00") + hex[byte >> 4] + hex[byte & 15] +
                             " must be escaped");
            } else {
                // Non-ASCII bytes must form a valid UTF-8 sequence that ends before the closing
                // quote. That sequence is copied as it is.
                const auto sequence = utf8::next_sequence(text_.substr(at_, close - at_));
                if (!sequence.valid) return fault("invalid UTF-8 byte");
                out.append(text_.substr(at_, sequence.length));
                at_ += sequence.length;
            }
        }
        at_ = close + 1;
        return out;
    }

    Result<std::uint32_t> read_hex4() {
        if (text_.size() - at_ < 4) return fault("expected four hex digits after '\\u'");
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = ascii::hex_value(text_[at_ + static_cast<std::size_t>(i)]);
            if (digit < 0) return fault("expected four hex digits after '\\u'");
            unit = unit << 4 | static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        return unit;
    }

    Result<void> read_escape(std::string& out) {
        ++at_;  // the backslash; the string's scan ensured one more byte
        const char c = text_[at_++];
        switch (c) {
        case '"': out.push_back('"'); return {};
        case '\\': out.push_back('\\'); return {};
        case '/': out.push_back('/'); return {};
        case 'b': out.push_back('\b'); return {};
        case 'f': out.push_back('\f'); return {};
        case 'n': out.push_back('\n'); return {};
        case 'r': out.push_back('\r'); return {};
        case 't': out.push_back('\t'); return {};
        case 'u': break;
        // at_ steps back so that the fault's offset names the character after the backslash.
        default: --at_; return fault("invalid escape");
        }
        std::uint32_t code = TRY(read_hex4());
        if (code >= 0xDC00 && code <= 0xDFFF) return fault("a low surrogate without a high one before it");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (!text_.substr(at_).starts_with("\\u")) return fault("a high surrogate must be followed by a low one");
            at_ += 2;
            const std::uint32_t low = TRY(read_hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fault("a high surrogate must be followed by a low one");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(out, code);
        return {};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

Result<nlohmann::json> read_json_text(std::string_view text) { return Reader(text).read(); }

}  // namespace velmora::update
