// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::utf8 {

struct Sequence {
    // Bytes of the sequence when valid; otherwise of its maximal ill-formed subpart
    // (at least one), the unit that one U+FFFD stands for.
    std::size_t length;
    bool valid;
};

// The sequence at the front of a non-empty `text`.
constexpr Sequence next_sequence(std::string_view text) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte, which rule out overlong
    unsigned char high = 0xBF;  // forms, surrogates and values past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t good = 1;
    while (good < length && good < text.size()) {
        const unsigned char c = byte(good);
        if (c < low || c > high) break;
        low = 0x80;
        high = 0xBF;
        ++good;
    }
    return {good, good == length};
}

constexpr bool is_valid(std::string_view text) noexcept {
    while (!text.empty()) {
        const Sequence sequence = next_sequence(text);
        if (!sequence.valid) return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

// Appends the UTF-8 form of a Unicode scalar value (no surrogate, at most U+10FFFF).
inline void append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Nothing when `text` is already well-formed; otherwise a copy in which each maximal
// ill-formed subpart is replaced by U+FFFD, the way a browser decodes bytes.
inline std::optional<std::string> repair(std::string_view text) {
    std::size_t good = 0;
    while (good < text.size()) {
        const Sequence sequence = next_sequence(text.substr(good));
        if (!sequence.valid) break;
        good += sequence.length;
    }
    if (good == text.size()) return std::nullopt;
    std::string out(text.substr(0, good));
    for (text.remove_prefix(good); !text.empty();) {
        const Sequence sequence = next_sequence(text);
        if (sequence.valid) out.append(text.substr(0, sequence.length));
        else out.append("\xEF\xBF\xBD");
        text.remove_prefix(sequence.length);
    }
    return out;
}

}  // namespace velmora::utf8
