// Percent-encode sets and the byte classes the parser tests, as one lookup table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.hpp"

namespace velmora::url::detail {

// Each set is a single bit, so one table byte can record membership in several sets.
enum EncodeSet : std::uint8_t {
    c0_control_set = 1 << 0,
    fragment_set = 1 << 1,
    query_set = 1 << 2,
    special_query_set = 1 << 3,
    path_set = 1 << 4,
    userinfo_set = 1 << 5,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> t{};
    auto add = [&](std::uint8_t sets, std::string_view chars) {
        for (char c : chars) t[static_cast<unsigned char>(c)] |= sets;
    };
    constexpr std::uint8_t all = c0_control_set | fragment_set | query_set | special_query_set | path_set | userinfo_set;
    // C0 controls, DEL and every byte from 0x80 up belong to all six sets.
    for (int b = 0; b < 0x20; ++b) t[b] = all;
    for (int b = 0x7F; b < 0x100; ++b) t[b] = all;
    constexpr std::uint8_t query_family = query_set | special_query_set | path_set | userinfo_set;
    // Each call adds bytes to a set and to every set built on it. For example, '#' is in the
    // query, special-query, path and userinfo sets but not in the fragment set, and '\'' is only
    // in the special-query set.
    add(fragment_set | query_family, " \"<>");
    add(fragment_set | path_set | userinfo_set, "`");
    add(query_family, "#");
    add(special_query_set, "'");
    add(path_set | userinfo_set, "?^{}");
    add(userinfo_set, "/:;=@[\\]|");
    return t;
}

inline constexpr std::array<std::uint8_t, 256> encode_table = make_encode_table();

inline bool in_set(unsigned char b, EncodeSet set) { return (encode_table[b] & set) != 0; }

inline void percent_encode_byte(std::string& out, unsigned char b) {
    // The high four bits are looked up first, then the low four bits, both in upper_hex_digits.
    out += '%';
    out += ascii::upper_hex_digits[b >> 4];
    out += ascii::upper_hex_digits[b & 0xF];
}

// Bytes are UTF-8, and every set holds all non-ASCII bytes, so encoding bytewise
// equals encoding each code point's UTF-8 form.
inline void percent_encode(std::string& out, std::string_view in, EncodeSet set) {
    // `run` marks the start of the bytes copied unchanged, which are appended in one piece before
    // each encoded byte. For example, "a b" under fragment_set appends "a", then "%20", then "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto b = static_cast<unsigned char>(in[i]);
        if (in_set(b, set)) {
            out.append(in, run, i - run);
            percent_encode_byte(out, b);
            run = i + 1;
        }
    }
    out.append(in, run, in.size() - run);
}

// OR with 0x20 folds an ASCII capital onto its lower-case letter, so one range test covers both
// cases.
inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) { return ascii::hex_value(c) >= 0; }

}  // namespace velmora::url::detail
