#include "platform/os/native_text.hpp"

#include <cstdint>

namespace velmora::os {

namespace {

// Appends the valid UTF-8 of `text`, each ill-formed sequence replaced by U+FFFD
// (one replacement per maximal ill-formed subpart, as the Unicode standard recommends).
std::string utf8_sanitised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    while (i < text.size()) {
        const std::uint8_t b = byte(i);
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (b < 0x80) length = 1;
        else if (b >= 0xC2 && b <= 0xDF) length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t good = 1;
        while (good < length && i + good < text.size()) {
            const std::uint8_t c = byte(i + good);
            const std::uint8_t lo = good == 1 ? low : 0x80, hi = good == 1 ? high : 0xBF;
            if (c < lo || c > hi) break;
            ++good;
        }
        if (good == length) out.append(text.substr(i, length));
        else out += "\xEF\xBF\xBD";
        i += good;
    }
    return out;
}

}  // namespace

NativeString to_native(std::string_view utf8) { return utf8_sanitised(utf8); }

std::string to_utf8(NativeStringView text) { return utf8_sanitised(text); }

}  // namespace velmora::os
