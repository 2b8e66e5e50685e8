// Any bytes through the window-settings reader, as text and as the JSON value it parses to:
// errors are fine, crashes and sanitizer reports are not, and both roads must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/config/window_settings_json.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto from_text = config::parse_window_settings(text);

    const auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        check(!from_text);
        return 0;
    }
    const auto from_value = config::read_window_settings(value);
    // The text road refuses more (repeated keys, a NUL after the value), never less.
    if (from_text) check(from_value && *from_value == *from_text);
    if (from_value) {
        if (const auto* external = std::get_if<config::ExternalUrl>(&from_value->url))
            check(external->url.scheme == "http" || external->url.scheme == "https");
    }
    if (value.is_object())
        for (const auto& [key, member] : value.items()) (void)config::read_window_settings(member);
    return 0;
}
