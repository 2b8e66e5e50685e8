#include "platform/os/native_text.hpp"

#include "base/utf8.hpp"

namespace velmora::os {

namespace {

// Appends the valid UTF-8 of `text`, each ill-formed sequence replaced by U+FFFD
// (one replacement per maximal ill-formed subpart, as the Unicode standard recommends).
std::string utf8_sanitised(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto [length, valid] = utf8::next_sequence(text);
        if (valid) out.append(text.substr(0, length));
        else out += "\xEF\xBF\xBD";
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

NativeString to_native(std::string_view utf8) { return utf8_sanitised(utf8); }

std::string to_utf8(NativeStringView text) { return utf8_sanitised(text); }

}  // namespace velmora::os
