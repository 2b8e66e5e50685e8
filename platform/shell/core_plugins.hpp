// The platform's built-in plugins and its page-channel plugin.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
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

// Data the host queued for one document, by channel id; that document alone fetches it, one
// message at a time.
class ChannelQueues {
public:
    // A queue for the web view and document of `owner`, the page a command came from.
    std::uint32_t open(const acl::CallerPage& owner);
    bool push(std::uint32_t id, nlohmann::json message);
    // Nothing for an unknown channel or one that another document opened; null for an own one
    // with nothing queued.
    std::optional<nlohmann::json> fetch(std::uint32_t id, const acl::CallerPage& caller);
    void close(std::uint32_t id);

private:
    struct Queue {
        std::string window;
        std::string webview;
        std::string document;
        std::deque<nlohmann::json> messages;
    };
    std::mutex mutex_;
    std::map<std::uint32_t, Queue> queues_;
    std::uint32_t next_ = 1;
};

}  // namespace velmora::shell
