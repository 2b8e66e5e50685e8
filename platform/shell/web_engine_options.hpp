// What a window's web engine is started with on Windows, worked out from its settings: the
// browser argument text and the profile folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config/window_settings.hpp"

namespace velmora::shell {

inline constexpr std::string_view default_browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view autoplay_browser_argument = " --autoplay-policy=no-user-gesture-required";

// "additionalBrowserArgs" when set, in place of the whole default; otherwise the default, the
// autoplay argument when the web view's autoplay option is on, and the proxy argument when
// "proxyUrl" names an http or socks5 proxy.
std::string browser_arguments(const config::WindowSettings& settings, bool autoplay = true);

// "dataDirectory" when set; otherwise the identifier inside LocalAppData, and nothing when
// LocalAppData is unknown (the engine then keeps its own default).
std::optional<std::filesystem::path> web_engine_profile_folder(const config::WindowSettings& settings,
                                                               std::string_view identifier,
                                                               const std::optional<std::filesystem::path>& localAppData);

}  // namespace velmora::shell
