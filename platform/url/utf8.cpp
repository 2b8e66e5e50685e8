/*
 * Makes byte strings well-formed UTF-8. A first scan looks for the first ill-formed offset and
 * returns nothing if there is none. Only then does it copy, keeping valid sequences and putting
 * one replacement character in place of each maximal ill-formed subpart.
 */
#include "platform/url/utf8.hpp"

namespace velmora::url::detail {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the
// maximal subpart to replace.
std::size_t sequence_length(std::string_view in, std::size_t i, std::size_t& bad) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) return 1;
    std::size_t needed;
    unsigned char lower = 0x80, upper = 0xBF;
    // The second-byte bounds exclude overlongs (E0, F0), surrogates (ED) and values above U+10FFFF
    // (F4). C0, C1, F5–FF and stray continuation bytes fail with bad = 1.
    if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        needed = 2;
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        needed = 3;
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        // A truncated E2 82 at the end gives bad = 2, so both bytes become one replacement. A
        // wrong byte is left for the next step, so E0 80 gives two replacements.
        if (i + k >= in.size()) {
            bad = k;
            return 0;
        }
        auto c = static_cast<unsigned char>(in[i + k]);
        if (c < lower || c > upper) {
            bad = k;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

std::optional<std::string> utf8_repair(std::string_view in) {
    std::size_t i = 0;
    std::size_t bad = 0;
    while (i < in.size()) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = sequence_length(in, i, bad);
        if (len == 0) break;
        i += len;
    }
    if (i == in.size()) return std::nullopt;

    std::string out;
    out.reserve(in.size() + 16);
    // The checked prefix is copied unchanged, and the second loop resumes at the first bad offset.
    out.append(in, 0, i);
    while (i < in.size()) {
        std::size_t len = sequence_length(in, i, bad);
        if (len == 0) {
            out += replacement;
            i += bad;
        } else {
            out.append(in, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace velmora::url::detail
