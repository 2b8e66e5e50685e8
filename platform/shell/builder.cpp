#include "platform/shell/builder.hpp"

#include <sodium.h>

#include <cstdlib>

#include "platform/os/process.hpp"

namespace velmora::shell {

bool register_plugin(std::vector<PluginBox>& plugins, PluginBox plugin) {
    bool replaced = false;
    for (auto it = plugins.begin(); it != plugins.end(); ++it) {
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
    if (::sodium_init() < 0) {
        os::print_stderr("the system random source is not available\n");
        std::abort();
    }
    AppBuilder builder;
    builder.setupHook = [](ApplicationHandle&) -> Result<void> { return {}; };
    builder.commandHandler = [](ApplicationHandle&, std::string_view, const nlohmann::json&)
        -> std::optional<Result<nlohmann::json>> { return std::nullopt; };
    ::randombytes_buf(builder.invokeKey.data(), builder.invokeKey.size());
    return builder;
}

std::string invoke_key_text(const InvokeKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.size() * 2);
    for (std::uint8_t byte : key) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

}  // namespace velmora::shell
