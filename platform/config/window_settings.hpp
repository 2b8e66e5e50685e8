// The settings of one window, as the window-shell platform creates it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/url/url.hpp"

namespace velmora::config {

// Theme and TitleBarStyle are read leniently, with unknown text becoming light or visible;
// BackgroundThrottling and ScrollBarStyle are read by exact name, and a name's position in the
// reader's list becomes the enumerator.
enum class Theme : unsigned char { light = 0, dark = 1 };
enum class TitleBarStyle : unsigned char { visible = 0, transparent = 1, overlay = 2 };
enum class BackgroundThrottling : unsigned char { disabled = 0, suspend = 1, throttle = 2 };
// defaultStyle is spelled "default" in JSON, the first name in the reader's scroll bar list.
enum class ScrollBarStyle : unsigned char { defaultStyle = 0, fluentOverlay = 1 };

// The variant index is the address kind: 0 external, 1 asset path, 2 other scheme.
struct ExternalUrl {
    url::Url url{};  // scheme "http" or "https"
    friend bool operator==(const ExternalUrl&, const ExternalUrl&) = default;
};
// Also the default address of a window, with path "index.html"; any string the URL parser rejects
// is read into this form.
struct AppUrl {
    std::filesystem::path path{};  // inside the application's assets
    friend bool operator==(const AppUrl&, const AppUrl&) = default;
};
// Holds any parsed URL whose scheme is neither http nor https.
struct CustomProtocolUrl {
    url::Url url{};
    friend bool operator==(const CustomProtocolUrl&, const CustomProtocolUrl&) = default;
};
using WindowUrl = std::variant<ExternalUrl, AppUrl, CustomProtocolUrl>;

// Both margins are unsigned 32-bit; the reader refuses negative or fractional numbers for them.
struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// true/false, or a margin kept free at the work area's edges.
using PreventOverflow = std::variant<bool, OverflowMargin>;

// A default Color has alpha 0, fully transparent, but the reader sets alpha to 0xff unless the
// input gives it, and the object form must name alpha.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// The order must match the reader's effect_names list, since the index of the matched name is cast
// to this enum; adding an enumerator without adding its name there shifts every later effect.
enum class Effect : unsigned char {
    appearanceBased, light, dark, mediumLight, ultraDark, titlebar, selection, menu, popover, sidebar,
    headerView, sheet, windowBackground, hudWindow, fullScreenUI, tooltip, contentBackground,
    underWindowBackground, underPageBackground, mica, micaDark, micaLight, tabbed, tabbedDark,
    tabbedLight, blur, acrylic,
};
// Same rule: this order must match effect_state_names in the reader.
enum class EffectState : unsigned char { followsWindowActiveState, active, inactive };

// When read from JSON, effects is the one required field; state, radius and color may be null or
// left out.
struct WindowEffects {
    std::vector<Effect> effects{};
    std::optional<EffectState> state{};
    std::optional<double> radius{};
    std::optional<Color> color{};
    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The title a window gets when its settings name none.
inline constexpr std::string_view default_window_title = "Application";

// One window, in the order of its JSON keys; member initialisers are the reader's defaults.
struct WindowSettings {
    // Non-optional members such as label, url, width and title refuse a JSON null with a type
    // error; only the optional ones read null as unset.
    std::string label = "main";
    bool create = true;
    // The default address is an asset path, variant index 1.
    WindowUrl url = AppUrl{"index.html"};
    std::optional<std::string> userAgent{};
    bool dragDropEnabled = true;
    bool center = false;
    // x and y stay unset when absent or null; center is a separate flag.
    std::optional<double> x{};
    std::optional<double> y{};
    double width = 800;
    double height = 600;
    std::optional<double> minWidth{};
    std::optional<double> minHeight{};
    std::optional<double> maxWidth{};
    std::optional<double> maxHeight{};
    std::optional<PreventOverflow> preventOverflow{};
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    // Copied from default_window_title so the default follows the shared constant.
    std::string title = std::string(default_window_title);
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname{};
    std::optional<Theme> theme{};
    TitleBarStyle titleBarStyle = TitleBarStyle::visible;
    std::optional<LogicalPosition> trafficLightPosition{};
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier{};
    std::optional<std::string> additionalBrowserArgs{};
    bool shadow = true;
    std::optional<WindowEffects> windowEffects{};
    bool incognito = false;
    std::optional<std::string> parent{};
    std::optional<url::Url> proxyUrl{};
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    // Three states: unset, true or false.
    std::optional<bool> devtools{};
    std::optional<Color> backgroundColor{};
    std::optional<BackgroundThrottling> backgroundThrottling{};
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::filesystem::path> dataDirectory{};
    // Read only as exactly 16 integers, each 0 to 255.
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier{};
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::defaultStyle;
    std::optional<std::string> activityName{};
    std::optional<std::string> createdByActivityName{};
    std::optional<std::string> requestedBySceneIdentifier{};
    bool generalAutofillEnabled = true;

    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

}  // namespace velmora::config
