/*
 * Keeps one plugin per name in a builder's list, makes builders with do-nothing defaults and a
 * freshly drawn invoke key, and writes that key as the hex text that start-up scripts carry and
 * handle_page_message compares against.
 */
#include "platform/shell/builder.hpp"

#include <cstdlib>
#include <span>

#include "base/ascii.hpp"
#include "platform/os/process.hpp"
#include "platform/os/random.hpp"

namespace velmora::shell {

bool register_plugin(std::vector<PluginBox>& plugins, PluginBox plugin) {
    bool replaced = false;
    for (auto it = plugins.begin(); it != plugins.end(); ++it) {
        // Names are compared as text; the first match is erased and the loop stops, so at most one
        // entry is removed before the new plugin goes last.
        if ((*it)->name() == plugin->name()) {
            plugins.erase(it);  // releases the old plugin
            replaced = true;
            break;
        }
    }
    plugins.push_back(std::move(plugin));
    return replaced;
}

AppBuilder new_app_builder() {
    AppBuilder builder;
    builder.setupHook = [](ApplicationHandle&) -> Result<void> { return {}; };
    builder.commandHandler = [](ApplicationHandle&, std::string_view, const nlohmann::json&)
        -> std::optional<Result<nlohmann::json>> { return std::nullopt; };
    // When the system random source fails the process aborts, so no builder is returned without a
    // drawn key.
    if (auto drawn = os::fill_random(std::as_writable_bytes(std::span(builder.invokeKey))); !drawn) {
        os::print_stderr("the system random source is not available: " + drawn.error().text() + "\n");
        std::abort();
    }
    return builder;
}

std::string invoke_key_text(const InvokeKey& key) {
    constexpr auto digits = ascii::lower_hex_digits;
    std::string text;
    text.reserve(key.size() * 2);
    for (std::uint8_t byte : key) {
        // High nibble first: byte 0x3a gives "3a", so the 16 bytes become 32 characters.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

}  // namespace velmora::shell
