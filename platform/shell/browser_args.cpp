/*
 * Builds the web engine's start-up switches for one window: configured extra arguments replace the
 * defaults and the autoplay switch, and a configured proxy appends its server switch.
 */
#include "platform/shell/browser_args.hpp"

namespace velmora::shell {

std::string browser_arguments(const config::WindowSettings& settings, bool autoplay) {
    std::string args;
    if (settings.additionalBrowserArgs) {
        args = *settings.additionalBrowserArgs;
    } else {
        args = default_browser_args;
        if (autoplay) args += " --autoplay-policy=no-user-gesture-required";
    }
    if (const auto& proxy = settings.proxyUrl) {
        const bool socks = proxy->scheme == "socks5";
        args += socks ? " --proxy-server=socks5://" : " --proxy-server=http://";
        args += proxy->host.value_or("");
        if (proxy->port) args.append(1, ':').append(std::to_string(*proxy->port));
    }
    return args;
}

}  // namespace velmora::shell
