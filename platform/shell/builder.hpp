// The application builder: what a program hands to the platform before the application exists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/shell/plugin.hpp"

namespace velmora::shell {

class ApplicationHandle;

// Called once, on the Ready event, with the running application.
using SetupHook = std::function<Result<void>(ApplicationHandle&)>;

// Answers an application command (one without a "plugin:" prefix); nothing when not handled.
using CommandHandler =
    std::function<std::optional<Result<nlohmann::json>>(ApplicationHandle&, std::string_view, const nlohmann::json&)>;

using InvokeKey = std::array<std::uint8_t, 16>;

struct AppBuilder {
    std::vector<PluginBox> plugins;
    SetupHook setupHook;
    CommandHandler commandHandler;
    bool anyThread = false;
    // Proves that a page message comes from the platform's own start-up script.
    InvokeKey invokeKey{};

    void register_plugin(PluginBox plugin) { shell::register_plugin(plugins, std::move(plugin)); }
    // The previous hook is released.
    void set_setup_hook(SetupHook hook) { setupHook = std::move(hook); }
};

// A builder with no plugin, a set-up hook that succeeds, no command handled, the any-thread
// option off and a fresh invoke key from the system random source.
AppBuilder new_app_builder();

// The invoke key as lower-case hexadecimal, as page scripts carry it.
std::string invoke_key_text(const InvokeKey& key);

}  // namespace velmora::shell
