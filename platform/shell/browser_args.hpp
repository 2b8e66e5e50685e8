// The command-line text a Chromium-based web engine (WebView2) is started with for a window.
#pragma once

#include <string>

#include "platform/config/window_settings.hpp"

namespace velmora::shell {

inline constexpr std::string_view default_browser_args =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// "additionalBrowserArgs" replaces the default text; autoplay without a user gesture and a
// proxy each add their switch.
std::string browser_arguments(const config::WindowSettings& settings, bool autoplay = true);

}  // namespace velmora::shell
