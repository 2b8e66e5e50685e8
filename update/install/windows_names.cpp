/*
 * Folds names for case-insensitive comparison the way an NTFS upcase table would, and flags path
 * components that Windows would store under another name. windows_name_fold walks the UTF-8 input
 * one sequence at a time, decodes each valid one and looks it up through simple_upper in a table
 * of runs. windows_reads_differently checks for trailing dots and spaces, colons and device-name
 * stems.
 */
#include "update/install/windows_names.hpp"

#include <algorithm>
#include <cstdint>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace velmora::update {

namespace {

// A run covers `count` code points from `first`, `stride` apart, each mapped by adding `delta`.
// The table must be sorted by `first`, since simple_upper binary-searches it. Every stride must be
// nonzero, since simple_upper divides by it.
struct UpcaseRun {
    std::uint16_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};

constexpr UpcaseRun upcase_runs[] = {
#include "update/install/windows_upcase_table.inc"
};

char32_t simple_upper(char32_t c) {
    if (c > 0xFFFF) return c;
    // The last run that begins at or before `c`.
    const auto after = std::upper_bound(std::begin(upcase_runs), std::end(upcase_runs), c,
                                        [](char32_t value, const UpcaseRun& run) { return value < run.first; });
    if (after == std::begin(upcase_runs)) return c;
    const UpcaseRun& run = *(after - 1);
    const char32_t offset = c - run.first;
    // A run with first 0x100, stride 2 and count 3 covers 0x100, 0x102 and 0x104. 0x103 gives
    // offset 3, not a multiple of 2, and 0x106 gives 6 / 2 = 3, past the count, so both stay as
    // they are.
    if (offset % run.stride != 0 || offset / run.stride >= run.count) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

char32_t decode(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

}  // namespace

bool windows_reads_differently(std::string_view component) {
    if (component.empty()) return false;
    if (component.back() == '.' || component.back() == ' ') return true;
    if (component.find(':') != std::string_view::npos) return true;
    // The stem ends at the first dot and then loses trailing spaces, so "CON .txt" and
    // "con.tar.gz" both compare as a device name.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (ascii::equal_ignoring_case(stem, device)) return true;
    // Only the digits 1 to 9 count here, so "COM1" is caught while "COM0" and "COM10" pass.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return ascii::equal_ignoring_case(stem.substr(0, 3), "COM") || ascii::equal_ignoring_case(stem.substr(0, 3), "LPT");
    return false;
}

std::string windows_name_fold(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const utf8::Sequence sequence = utf8::next_sequence(name);
        const std::string_view bytes = name.substr(0, sequence.length);
        name.remove_prefix(sequence.length);
        // An invalid sequence gets c = 0 and upper = c, so its bytes are copied unchanged.
        const char32_t c = sequence.valid ? decode(bytes) : 0;
        const char32_t upper = sequence.valid ? simple_upper(c) : c;
        // A code point that does not change keeps its original bytes rather than being encoded
        // again.
        if (upper == c) out.append(bytes);
        else utf8::append(out, upper);
    }
    return out;
}

}  // namespace velmora::update
