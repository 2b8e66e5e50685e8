/*
 * Reads one window's settings from JSON text or from an nlohmann value into a WindowSettings,
 * starting from its member defaults. The input is held as DocumentJson so members are walked in
 * text order with repeated keys kept; read_window_object looks each key up in the window_fields
 * table, refuses unknown or repeated keys, and calls that field's setter, which runs the matching
 * value reader. Nested records such as margins, colours, positions and effects go through
 * read_struct over read_json_record, which also takes an array form and skips unknown keys.
 * Parsing text also refuses a NUL byte after the value.
 */
#include "platform/config/window_settings_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "platform/config/json_reading.hpp"

namespace velmora::config {

namespace {

// Members in the order of the text, so the first fault in the text is the one reported.
using json = DocumentJson;

// --- plain values

Result<double> read_f64(const json& value) {
    // Any JSON number counts, signed and unsigned integers included, and is converted to double;
    // other types give invalid type, expected f64.
    if (!value.is_number()) return json_type_error(value, "f64");
    return value.get<double>();
}

template <class T>
Result<T> read_unsigned(const json& value, std::string_view type) {
    // nlohmann stores a parsed non-negative integer as unsigned, so this branch sees every integer
    // from 0 up; for u8, 255 fits and 300 gives invalid value: integer `300`, expected u8.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        return json_value_error(value, type);
    }
    // is_number_integer is also true for unsigned values, so what reaches it here is negative,
    // e.g. -1 gives a value error; floats such as 1.0 and other types fall to the type error.
    if (value.is_number_integer()) return json_value_error(value, type);  // negative
    return json_type_error(value, type);
}

Result<std::uint8_t> read_u8(const json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
Result<std::uint32_t> read_u32(const json& value) { return read_unsigned<std::uint32_t>(value, "u32"); }

Result<std::filesystem::path> read_path(const json& value) { return std::filesystem::path(TRY(read_json_string(value))); }

// Null reads as unset, anything else as `Read` reads it.
template <auto Read>
auto read_nullable(const json& value)
    -> Result<std::optional<typename std::invoke_result_t<decltype(Read), const json&>::value_type>> {
    using T = typename std::invoke_result_t<decltype(Read), const json&>::value_type;
    // Null becomes an empty optional and never reaches Read; other values yield Read's value or
    // its error unchanged.
    if (value.is_null()) return std::optional<T>{};
    return std::optional<T>(TRY(Read(value)));
}

// --- window address, theme and title bar

Result<WindowUrl> read_window_url(const json& value) {
    // Only non-strings fail here: text that url::parse_url rejects is kept whole as an asset path.
    std::string text = TRY(read_json_string(value));
    auto parsed = url::parse_url(text);
    if (!parsed) return AppUrl{std::filesystem::path(std::move(text))};
    // Only the exact scheme texts "http" and "https" make an external address; every other parsed
    // scheme becomes a custom protocol address.
    if (parsed->scheme == "http" || parsed->scheme == "https") return ExternalUrl{std::move(*parsed)};
    return CustomProtocolUrl{std::move(*parsed)};
}

Result<Theme> read_theme(const json& value) {
    // Case is ignored and any text but "dark" yields light, e.g. "DARK" gives dark and "blue"
    // gives light.
    return ascii::to_lower(TRY(read_json_string(value))) == "dark" ? Theme::dark : Theme::light;
}

Result<TitleBarStyle> read_title_bar_style(const json& value) {
    // Same leniency: "Overlay" gives overlay, and any unknown text gives visible.
    const std::string text = ascii::to_lower(TRY(read_json_string(value)));
    if (text == "transparent") return TitleBarStyle::transparent;
    if (text == "overlay") return TitleBarStyle::overlay;
    return TitleBarStyle::visible;
}

// --- exact variants

constexpr std::array<std::string_view, 3> throttling_names{"disabled", "suspend", "throttle"};
// Each list's order is its enum's order, since read_json_variant casts the matching index;
// matching is exact and case-sensitive, so "Suspend" fails with the list of accepted names.
constexpr std::array<std::string_view, 2> scroll_bar_names{"default", "fluentOverlay"};
// 27 names, one per Effect enumerator, in the same order.
constexpr std::array<std::string_view, 27> effect_names{
    "appearanceBased", "light", "dark", "mediumLight", "ultraDark", "titlebar", "selection", "menu", "popover",
    "sidebar", "headerView", "sheet", "windowBackground", "hudWindow", "fullScreenUI", "tooltip",
    "contentBackground", "underWindowBackground", "underPageBackground", "mica", "micaDark", "micaLight", "tabbed",
    "tabbedDark", "tabbedLight", "blur", "acrylic"};
constexpr std::array<std::string_view, 3> effect_state_names{"followsWindowActiveState", "active", "inactive"};

Result<BackgroundThrottling> read_throttling(const json& value) {
    return read_json_variant<BackgroundThrottling>(value, throttling_names);
}
Result<ScrollBarStyle> read_scroll_bar_style(const json& value) {
    return read_json_variant<ScrollBarStyle>(value, scroll_bar_names);
}
Result<Effect> read_effect(const json& value) { return read_json_variant<Effect>(value, effect_names); }
Result<EffectState> read_effect_state(const json& value) {
    return read_json_variant<EffectState>(value, effect_state_names);
}

// --- composite values

// Reads an object's fields and reports the first absent one of the first `required`.
template <class T, std::size_t N, class ReadField>
Result<T> read_struct(const json& value, const std::array<JsonField, N>& fields, std::string_view record,
                      std::size_t required, ReadField read_field) {
    // T starts value-initialised, so fields the input leaves out keep that value until the
    // required ones are checked below.
    T out{};
    // required - 1 is the last index an array must reach; for a margin, required 2 gives index 1,
    // so [5] fails as invalid length 1, expected struct OverflowMargin with 2 elements. required
    // must be at least 1, since 0 - 1 wraps in size_t.
    const auto seen = TRY(read_json_record(value, fields, record, required - 1, out, read_field));
    // Only the object form can leave a required field out; e.g. {"width": 5} gives missing field
    // `height`.
    for (std::size_t i = 0; i < required; ++i)
        if (!seen[i]) return missing_field(fields[i].name);
    return out;
}

constexpr std::array<JsonField, 2> margin_fields{{{"width"}, {"height"}}};

Result<PreventOverflow> read_prevent_overflow(const json& value) {
    // A boolean stands alone; an object or array is read as a margin of two unsigned numbers.
    if (value.is_boolean()) return value.get<bool>();
    if (!value.is_object() && !value.is_array()) return json_type_error(value, "a boolean or struct OverflowMargin");
    // Both fields are required; index 0 is width and 1 is height, which is also the array order,
    // as in [10, 20].
    return read_struct<OverflowMargin>(value, margin_fields, "OverflowMargin", 2,
                                       [](std::size_t i, const json& v, OverflowMargin& m) -> Result<void> {
                                           (i == 0 ? m.width : m.height) = TRY(read_u32(v));
                                           return {};
                                       });
}

constexpr std::string_view color_length_text =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";

// "#rgb", "#rrggbb" or "#rrggbbaa", the "#" optional; alpha is ff unless given.
Result<Color> read_hex_color(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    // The length is checked after dropping one "#", so "#" alone or "##fff" fail here with the
    // length text before any digit is read.
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return fail(std::string(color_length_text));
    std::array<std::uint8_t, 4> rgba{0, 0, 0, 0xff};
    // Three digits give one digit per channel; six or eight give two.
    const std::size_t per_channel = text.size() == 3 ? 1 : 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int digit = ascii::hex_value(text[i]);
        if (digit < 0) return fail("invalid digit found in string");
        // i / per_channel picks the channel; with six digits only red, green and blue are written
        // and alpha keeps 0xff.
        auto& channel = rgba[i / per_channel];
        // A single digit is repeated by multiplying by 0x11, so "#0f8" gives 00, ff, 88. With two
        // digits each one is shifted in, and alpha's starting 0xff drops out: for "aa", 0xff*16+10
        // keeps 0xfa, then 0xfa*16+10 keeps 0xaa.
        channel = static_cast<std::uint8_t>(per_channel == 1 ? digit * 0x11 : channel * 16 + digit);
    }
    return Color{rgba[0], rgba[1], rgba[2], rgba[3]};
}

constexpr std::array<JsonField, 4> color_fields{{{"red"}, {"green"}, {"blue"}, {"alpha"}}};

// Indices 0 to 2 pick red, green and blue; any other index is alpha, the fourth array element or
// field.
std::uint8_t& channel_of(Color& color, std::size_t index) {
    switch (index) {
        case 0: return color.red;
        case 1: return color.green;
        case 2: return color.blue;
    }
    return color.alpha;
}

Result<Color> read_color(const json& value) {
    // Any string is read as hex, so a non-hex string fails with the digit or length message.
    if (value.is_string()) return read_hex_color(value.get_ref<const std::string&>());
    if (value.is_array()) {
        // A 3-element array keeps the alpha of 0xff set below, e.g. [255, 0, 0] is opaque red;
        // each element must be an integer from 0 to 255.
        if (value.size() != 3 && value.size() != 4) return json_length_error(value.size(), "an array of 3 or 4 numbers");
        Color color{.alpha = 0xff};
        for (std::size_t i = 0; i < value.size(); ++i) channel_of(color, i) = TRY(read_u8(value[i]));
        return color;
    }
    if (!value.is_object())
        return json_type_error(value, "a hex color string, an array of 3 or 4 numbers, or struct Color");
    // The object form requires all four fields, alpha included; unknown keys are skipped.
    return read_struct<Color>(value, color_fields, "Color", 4, [](std::size_t i, const json& v, Color& c) -> Result<void> {
        channel_of(c, i) = TRY(read_u8(v));
        return {};
    });
}

constexpr std::array<JsonField, 2> position_fields{{{"x"}, {"y"}}};

Result<LogicalPosition> read_position(const json& value) {
    // Only an object is accepted here, although read_struct alone would also take [x, y].
    if (!value.is_object()) return json_type_error(value, "struct LogicalPosition");
    return read_struct<LogicalPosition>(value, position_fields, "LogicalPosition", 2,
                                        [](std::size_t i, const json& v, LogicalPosition& p) -> Result<void> {
                                            (i == 0 ? p.x : p.y) = TRY(read_f64(v));
                                            return {};
                                        });
}

Result<std::vector<Effect>> read_effect_list(const json& value) {
    if (!value.is_array()) return json_type_error(value, "a sequence");
    std::vector<Effect> out;
    out.reserve(value.size());
    // Each item must be an exact effect name; the first bad one fails the whole list.
    for (const json& item : value) out.push_back(TRY(read_effect(item)));
    return out;
}

constexpr std::array<JsonField, 4> effects_fields{{{"effects"}, {"state"}, {"radius"}, {"color"}}};

Result<WindowEffects> read_window_effects(const json& value) {
    if (!value.is_object()) return json_type_error(value, "struct WindowEffects");
    // Only effects, index 0, is required; the array form therefore needs at least one element, and
    // state, radius and color may be null or left out.
    return read_struct<WindowEffects>(value, effects_fields, "WindowEffects", 1,
                                      [](std::size_t i, const json& v, WindowEffects& e) -> Result<void> {
                                          switch (i) {
                                              case 0: e.effects = TRY(read_effect_list(v)); break;
                                              case 1: e.state = TRY(read_nullable<read_effect_state>(v)); break;
                                              case 2: e.radius = TRY(read_nullable<read_f64>(v)); break;
                                              case 3: e.color = TRY(read_nullable<read_color>(v)); break;
                                          }
                                          return {};
                                      });
}

Result<std::array<std::uint8_t, 16>> read_data_store_identifier(const json& value) {
    constexpr std::string_view expected = "an array of 16 numbers";
    if (!value.is_array()) return json_type_error(value, expected);
    // The length is reported before any element is read, and then each element must be an integer
    // from 0 to 255.
    if (value.size() != 16) return json_length_error(value.size(), expected);
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = TRY(read_u8(value[i]));
    return out;
}

// --- the record

template <auto Member, auto Read>
Result<void> set(const json& value, WindowSettings& out) {
    // On error the member is left as it was and the error goes up, so the whole read fails and no
    // partial record is returned.
    out.*Member = TRY(Read(value));
    return {};
}

template <auto Member>
Result<void> set_bool(const json& value, WindowSettings& out) {
    // Plain booleans refuse null with a type error, unlike set_text and set_number, where null
    // unsets the field.
    return set<Member, read_json_bool<json>>(value, out);
}

template <auto Member>
Result<void> set_text(const json& value, WindowSettings& out) {
    return set<Member, read_nullable<read_json_string<json>>>(value, out);
}

template <auto Member>
Result<void> set_number(const json& value, WindowSettings& out) {
    return set<Member, read_nullable<read_f64>>(value, out);
}

// One table entry: the spellings a key may take and the setter that reads the value into its
// member.
struct WindowField {
    JsonField key;  // camel case, hyphenated, underscored
    // A plain function pointer so the table can be constexpr; each entry points at an instance of
    // set or of one of its helpers.
    Result<void> (*read)(const json&, WindowSettings&);
};

using W = WindowSettings;

// Declaration order, which is also the order of the unknown-field message.
constexpr std::array<WindowField, 61> window_fields{{
    {{"label"}, set<&W::label, read_json_string<json>>},
    {{"create"}, set_bool<&W::create>},
    {{"url"}, set<&W::url, read_window_url>},
    {{"userAgent", "user-agent"}, set_text<&W::userAgent>},
    {{"dragDropEnabled", "drag-drop-enabled"}, set_bool<&W::dragDropEnabled>},
    {{"center"}, set_bool<&W::center>},
    {{"x"}, set_number<&W::x>},
    {{"y"}, set_number<&W::y>},
    {{"width"}, set<&W::width, read_f64>},
    {{"height"}, set<&W::height, read_f64>},
    {{"minWidth", "min-width"}, set_number<&W::minWidth>},
    {{"minHeight", "min-height"}, set_number<&W::minHeight>},
    {{"maxWidth", "max-width"}, set_number<&W::maxWidth>},
    {{"maxHeight", "max-height"}, set_number<&W::maxHeight>},
    {{"preventOverflow", "prevent-overflow"}, set<&W::preventOverflow, read_nullable<read_prevent_overflow>>},
    {{"resizable"}, set_bool<&W::resizable>},
    {{"maximizable"}, set_bool<&W::maximizable>},
    {{"minimizable"}, set_bool<&W::minimizable>},
    {{"closable"}, set_bool<&W::closable>},
    {{"title"}, set<&W::title, read_json_string<json>>},
    {{"fullscreen"}, set_bool<&W::fullscreen>},
    {{"focus"}, set_bool<&W::focus>},
    {{"focusable"}, set_bool<&W::focusable>},
    {{"transparent"}, set_bool<&W::transparent>},
    {{"maximized"}, set_bool<&W::maximized>},
    {{"visible"}, set_bool<&W::visible>},
    {{"decorations"}, set_bool<&W::decorations>},
    {{"alwaysOnBottom", "always-on-bottom"}, set_bool<&W::alwaysOnBottom>},
    {{"alwaysOnTop", "always-on-top"}, set_bool<&W::alwaysOnTop>},
    {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"}, set_bool<&W::visibleOnAllWorkspaces>},
    {{"contentProtected", "content-protected"}, set_bool<&W::contentProtected>},
    {{"skipTaskbar", "skip-taskbar"}, set_bool<&W::skipTaskbar>},
    {{"windowClassname"}, set_text<&W::windowClassname>},
    {{"theme"}, set<&W::theme, read_nullable<read_theme>>},
    {{"titleBarStyle", "title-bar-style"}, set<&W::titleBarStyle, read_title_bar_style>},
    {{"trafficLightPosition", "traffic-light-position"}, set<&W::trafficLightPosition, read_nullable<read_position>>},
    {{"hiddenTitle", "hidden-title"}, set_bool<&W::hiddenTitle>},
    {{"acceptFirstMouse", "accept-first-mouse"}, set_bool<&W::acceptFirstMouse>},
    {{"tabbingIdentifier", "tabbing-identifier"}, set_text<&W::tabbingIdentifier>},
    {{"additionalBrowserArgs", "additional-browser-args"}, set_text<&W::additionalBrowserArgs>},
    {{"shadow"}, set_bool<&W::shadow>},
    {{"windowEffects", "window-effects"}, set<&W::windowEffects, read_nullable<read_window_effects>>},
    {{"incognito"}, set_bool<&W::incognito>},
    {{"parent"}, set_text<&W::parent>},
    {{"proxyUrl", "proxy-url"}, set<&W::proxyUrl, read_nullable<read_json_url<json>>>},
    {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"}, set_bool<&W::zoomHotkeysEnabled>},
    {{"browserExtensionsEnabled", "browser-extensions-enabled"}, set_bool<&W::browserExtensionsEnabled>},
    {{"useHttpsScheme", "use-https-scheme"}, set_bool<&W::useHttpsScheme>},
    {{"devtools"}, set<&W::devtools, read_nullable<read_json_bool<json>>>},
    {{"backgroundColor", "background-color"}, set<&W::backgroundColor, read_nullable<read_color>>},
    {{"backgroundThrottling", "background-throttling"}, set<&W::backgroundThrottling, read_nullable<read_throttling>>},
    {{"javascriptDisabled", "javascript-disabled"}, set_bool<&W::javascriptDisabled>},
    {{"allowLinkPreview", "allow-link-preview"}, set_bool<&W::allowLinkPreview>},
    {{"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view"},
     set_bool<&W::disableInputAccessoryView>},
    {{"dataDirectory", "data-directory"}, set<&W::dataDirectory, read_nullable<read_path>>},
    {{"dataStoreIdentifier", "data-store-identifier"},
     set<&W::dataStoreIdentifier, read_nullable<read_data_store_identifier>>},
    {{"scrollBarStyle", "scroll-bar-style"}, set<&W::scrollBarStyle, read_scroll_bar_style>},
    {{"activityName", "activity-name"}, set_text<&W::activityName>},
    {{"createdByActivityName", "created-by-activity-name"}, set_text<&W::createdByActivityName>},
    {{"requestedBySceneIdentifier", "requested-by-scene-identifier"}, set_text<&W::requestedBySceneIdentifier>},
    {{"generalAutofillEnabled", "general-autofill-enabled"}, set_bool<&W::generalAutofillEnabled>},
}};

// Every accepted form: per field the hyphenated form, the camel case, then the underscored one.
const std::string& expected_keys() {
    // Built once, on the first unknown field, and reused afterwards; initialising a function-local
    // static is thread-safe in C++.
    static const std::string text = [] {
        std::vector<std::string_view> forms;
        for (const WindowField& field : window_fields)
            for (std::string_view form : {field.key.alias, field.key.name, field.key.alias2})
                if (!form.empty()) forms.push_back(form);
        return backtick_list(forms);
    }();
    return text;
}

Result<WindowSettings> read_window_object(const json& value) {
    // Unlike the nested records, the window takes no array form, refuses unknown keys and reports
    // no missing field, since every member has a default.
    if (!value.is_object()) return json_type_error(value, "struct WindowSettings");
    WindowSettings out;
    std::array<bool, window_fields.size()> seen{};
    for (const auto& [key, member] : value.items()) {
        std::size_t index = 0;
        while (index < window_fields.size() && !window_fields[index].key.named_by(key)) ++index;
        // Example: {"lable": "x"} fails as unknown field `lable`, followed by every accepted
        // spelling.
        if (index == window_fields.size()) return fail("unknown field `" + key + "`, expected one of " + expected_keys());
        // The error names the camel case form even when an alias was repeated; "userAgent" and
        // then "user-agent" give duplicate field `userAgent`.
        if (seen[index]) return duplicate_field(window_fields[index].key.name);
        seen[index] = true;
        // Members are read in text order, so the first bad member is the one reported and later
        // members are not examined.
        TRY(window_fields[index].read(member, out));
    }
    return out;
}

}  // namespace

// Converted to DocumentJson; an nlohmann::json object already holds one value per key, ordered by
// key, so here a repeated key never reaches the duplicate check and faults are met in key order.
Result<WindowSettings> read_window_settings(const nlohmann::json& value) { return read_window_object(json(value)); }

Result<WindowSettings> parse_window_settings(std::string_view text) {
    json value;
    try {
        // Any parse exception comes back as an error carrying the exception's message text.
        value = json::parse(text.data(), text.data() + text.size());
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    // nlohmann ends its input at a NUL byte where it expects a token; inside a string it refuses
    // one. A NUL in text that parsed can therefore only follow the value.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const auto line_start = text.rfind('\n', nul);
        const auto column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
        // The line is one plus the number of newlines before the NUL.
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        return fail("syntax error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                    ": NUL byte after the JSON value");
    }
    // Only text without a NUL byte reaches the record reader.
    return read_window_object(value);
}

}  // namespace velmora::config
