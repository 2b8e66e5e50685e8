/*
 * Builds a window's web engine argument string and profile folder from its settings.
 */
#include "platform/shell/web_engine_options.hpp"

namespace velmora::shell {

std::string browser_arguments(const config::WindowSettings& settings, bool autoplay) {
    // A set additionalBrowserArgs replaces everything below, including the autoplay and proxy
    // arguments.
    if (settings.additionalBrowserArgs) return *settings.additionalBrowserArgs;
    std::string text(default_browser_arguments);
    if (autoplay) text += autoplay_browser_argument;
    if (const auto& proxy = settings.proxyUrl; proxy && proxy->host && (proxy->scheme == "http" || proxy->scheme == "socks5")) {
        text += " --proxy-server=" + proxy->scheme + "://" + *proxy->host;
        if (proxy->port) text += ":" + std::to_string(*proxy->port);
    }
    return text;
}

std::optional<std::filesystem::path> web_engine_profile_folder(const config::WindowSettings& settings,
                                                               std::string_view identifier,
                                                               const std::optional<std::filesystem::path>& localAppData) {
    if (settings.dataDirectory) return settings.dataDirectory;
    // An empty LocalAppData path counts as unknown.
    if (!localAppData || localAppData->empty()) return std::nullopt;
    return *localAppData / identifier;
}

}  // namespace velmora::shell
