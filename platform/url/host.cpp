/*
 * Parses a URL host into its serialised form. Bracketed input is an IPv6 address: it is read into
 * eight 16-bit pieces, which may end in a dotted IPv4 tail, and written in lower-case hex with the
 * longest zero run compressed. Opaque hosts are only checked for forbidden bytes and
 * percent-encoded. Other hosts are percent-decoded, converted by domain_to_ascii and checked for
 * forbidden bytes. When the last label of such a host is numeric, the host is read as IPv4, with
 * decimal, octal or hex parts, and written as four decimal bytes.
 */
#include "platform/url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "base/utf8.hpp"
#include "platform/url/encode_sets.hpp"
#include "platform/url/idna.hpp"

namespace velmora::url::detail {

namespace {

constexpr std::string_view ipv4_error = "invalid URL: invalid IPv4 address";
constexpr std::string_view ipv6_error = "invalid URL: invalid IPv6 address";
constexpr std::string_view code_point_error = "invalid URL: invalid domain character";

// These bytes may not appear in any host, opaque hosts included.
bool is_forbidden_host(unsigned char b) {
    switch (b) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain(unsigned char b) { return is_forbidden_host(b) || b <= 0x1F || b == '%' || b == 0x7F; }

struct Ipv4Number {
    std::uint64_t value;
};

// Values saturate just above 2^32: anything that large fails the IPv4 parse anyway.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view in) {
    if (in.empty()) return std::nullopt;
    unsigned radix = 10;
    // A 0x or 0X prefix means hex, and a leading 0 followed by more digits means octal. A lone "0"
    // is decimal zero, and "0x" with no digits parses as 0.
    if (in.size() >= 2 && in[0] == '0' && (in[1] | 0x20) == 'x') {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    // Capping at 2^33 keeps value * 16 + 15 far below 2^64, so long digit strings cannot wrap.
    constexpr std::uint64_t cap = std::uint64_t{1} << 33;
    std::uint64_t value = 0;
    for (char c : in) {
        unsigned digit;
        if (radix == 16) {
            if (!is_ascii_hex(c)) return std::nullopt;
            digit = static_cast<unsigned>(ascii::hex_value(c));
        } else {
            if (!is_ascii_digit(c) || (radix == 8 && c > '7')) return std::nullopt;
            digit = static_cast<unsigned>(c - '0');
        }
        value = value * radix + digit;
        if (value > cap) value = cap;
    }
    return Ipv4Number{value};
}

bool ends_in_a_number(std::string_view in) {
    if (!in.empty() && in.back() == '.') in.remove_suffix(1);
    std::size_t dot = in.rfind('.');
    std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
    // Only the last label counts, after one trailing dot is dropped: "a.0x10" and "1.2.3" end in a
    // number, while "a.b" and "a." do not.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
    if (!in.empty() && in.back() == '.') in.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = in.find('.', start);
        std::string_view part = in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return fail(std::string(ipv4_error));
        auto number = parse_ipv4_number(part);
        if (!number) return fail(std::string(ipv4_error));
        numbers[count++] = number->value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return fail(std::string(ipv4_error));
    std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail(std::string(ipv4_error));
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift) out += '.';
    }
    return out;
}

Result<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

    // A leading colon must be part of "::". It marks compression before piece 1, so "::1" ends as
    // seven zero pieces followed by 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail(std::string(ipv6_error));
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return fail(std::string(ipv6_error));
        // A colon here follows the one consumed after the previous piece, so it is the second half
        // of a "::". A second "::" fails.
        if (at(p) == ':') {
            if (compress) return fail(std::string(ipv6_error));
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex(at(p))) {
            value = value * 0x10 + static_cast<unsigned>(ascii::hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail(std::string(ipv6_error));
            // A '.' after the digits means they were the first number of an IPv4 tail. The parser
            // steps back to reread them, and the tail needs two free pieces, so piece may be at
            // most 6.
            p -= length;
            if (piece > 6) return fail(std::string(ipv6_error));
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return fail(std::string(ipv6_error));
                }
                if (!is_ascii_digit(at(p))) return fail(std::string(ipv6_error));
                while (is_ascii_digit(at(p))) {
                    int number = at(p) - '0';
                    // A number may not have a leading zero, so "01" fails, and each number must
                    // stay at most 255.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return fail(std::string(ipv6_error));
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return fail(std::string(ipv6_error));
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail(std::string(ipv6_error));
            // The tail has already stored its pieces, so the store of `value` below is skipped.
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return fail(std::string(ipv6_error));
        } else if (at(p) != -1) {
            return fail(std::string(ipv6_error));
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // Pieces stored after the compression point move to the end of the array, last first, with
    // zeros left between. For example, "1::2" stores 1 at index 0 and 2 at index 2, then the 2
    // moves to index 7. Without compression, all eight pieces are required.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail(std::string(ipv6_error));
    }

    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> zeros;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            zeros = i;
        }
        i = j;
    }
    constexpr auto hex = ascii::lower_hex_digits;
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        // The piece before has already written its ':', so a run in the middle adds only one more.
        // A run at the start needs both colons, which gives "[::]" for all zeros.
        if (zeros && i == *zeros) {
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        std::uint16_t v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (v >> shift) & 0xF;
            if (digit || started || shift == 0) {
                out += hex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

Result<std::string> parse_opaque_host(std::string_view in) {
    // '%' is allowed and kept as it is; only C0 controls and bytes from 0x7F up are encoded.
    for (char c : in)
        if (is_forbidden_host(static_cast<unsigned char>(c))) return fail(std::string(code_point_error));
    std::string out;
    out.reserve(in.size());
    percent_encode(out, in, c0_control_set);
    return out;
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A '%' that is not followed by two hex digits is copied as it is: "%41b" gives "Ab", and
        // "%4" stays "%4".
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
            out += static_cast<char>(ascii::hex_value(in[i + 1]) * 16 + ascii::hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" or a missing "]" fails, and the brackets are stripped before the IPv6 parse.
        if (input.size() < 2 || input.back() != ']') return fail(std::string(ipv6_error));
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque) return parse_opaque_host(input);

    std::string domain = percent_decode(input);
    // Decoding can yield bytes that are not well-formed UTF-8. When utf8::repair returns a value,
    // that value replaces the decoded text before conversion.
    if (auto repaired = utf8::repair(domain)) domain = std::move(*repaired);
    std::string ascii = TRY(domain_to_ascii(domain));
    if (ascii.empty()) return fail("invalid URL: invalid international domain name");
    for (char c : ascii)
        if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail(std::string(code_point_error));
    // A numeric last label commits the host to IPv4, and that parse's error is final.
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

}  // namespace velmora::url::detail
