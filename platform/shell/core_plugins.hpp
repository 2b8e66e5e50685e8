// The platform's built-in plugins and its page-channel plugin.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/shell/plugin.hpp"

namespace velmora::shell {

// In the order the build registers them.
inline constexpr std::array<std::string_view, 8> core_plugin_names = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu"};

// The plugin behind the page's fetch of queued channel data.
inline constexpr std::string_view channel_plugin_name = "channel";

PluginBox create_core_plugin(std::string_view name);
PluginBox create_channel_plugin();

// Data the host queued for a page, by channel id; the page fetches it one message at a time.
class ChannelQueues {
public:
    std::uint32_t open();
    bool push(std::uint32_t id, nlohmann::json message);
    // Nothing for an unknown channel; null for a known one with nothing queued.
    std::optional<nlohmann::json> fetch(std::uint32_t id);
    void close(std::uint32_t id);

private:
    std::mutex mutex_;
    std::map<std::uint32_t, std::deque<nlohmann::json>> queues_;
    std::uint32_t next_ = 1;
};

}  // namespace velmora::shell
