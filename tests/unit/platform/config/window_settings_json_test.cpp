/*
 * Tests for parse_window_settings and read_window_settings, which turn JSON text or an already
 * parsed nlohmann value into a WindowSettings record. One test checks the defaults that a
 * label-only object yields, field by field. A parameterised table then gives, for each input,
 * either the exact error text or a function that edits a default record into the expected one. The
 * cases pin which fault is reported first when several are present, duplicate detection across key
 * forms and inside nested records, letter-case rules for the enumerated fields, and the accepted
 * forms of colours, URLs and margins.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/config/window_settings_json.hpp"

namespace {

using namespace velmora::config;

// Every accepted key form: the fields in declaration order, the hyphenated form before the
// camel case, the underscored form of disableInputAccessoryView after both.
const std::string every_key_form =
    "`label`, `create`, `url`, `user-agent`, `userAgent`, `drag-drop-enabled`, "
    "`dragDropEnabled`, `center`, `x`, `y`, `width`, `height`, `min-width`, `minWidth`, "
    "`min-height`, `minHeight`, `max-width`, `maxWidth`, `max-height`, `maxHeight`, "
    "`prevent-overflow`, `preventOverflow`, `resizable`, `maximizable`, `minimizable`, "
    "`closable`, `title`, `fullscreen`, `focus`, `focusable`, `transparent`, `maximized`, "
    "`visible`, `decorations`, `always-on-bottom`, `alwaysOnBottom`, `always-on-top`, "
    "`alwaysOnTop`, `visible-on-all-workspaces`, `visibleOnAllWorkspaces`, "
    "`content-protected`, `contentProtected`, `skip-taskbar`, `skipTaskbar`, "
    "`windowClassname`, `theme`, `title-bar-style`, `titleBarStyle`, "
    "`traffic-light-position`, `trafficLightPosition`, `hidden-title`, `hiddenTitle`, "
    "`accept-first-mouse`, `acceptFirstMouse`, `tabbing-identifier`, `tabbingIdentifier`, "
    "`additional-browser-args`, `additionalBrowserArgs`, `shadow`, `window-effects`, "
    "`windowEffects`, `incognito`, `parent`, `proxy-url`, `proxyUrl`, "
    "`zoom-hotkeys-enabled`, `zoomHotkeysEnabled`, `browser-extensions-enabled`, "
    "`browserExtensionsEnabled`, `use-https-scheme`, `useHttpsScheme`, `devtools`, "
    "`background-color`, `backgroundColor`, `background-throttling`, `backgroundThrottling`, "
    "`javascript-disabled`, `javascriptDisabled`, `allow-link-preview`, `allowLinkPreview`, "
    "`disable-input-accessory-view`, `disableInputAccessoryView`, "
    "`disable_input_accessory_view`, `data-directory`, `dataDirectory`, "
    "`data-store-identifier`, `dataStoreIdentifier`, `scroll-bar-style`, `scrollBarStyle`, "
    "`activity-name`, `activityName`, `created-by-activity-name`, `createdByActivityName`, "
    "`requested-by-scene-identifier`, `requestedBySceneIdentifier`, "
    "`general-autofill-enabled`, `generalAutofillEnabled`";

// Example: unknown("zzz") gives "unknown field `zzz`, expected one of `label`, `create`, ..."
// followed by the full key list.
std::string unknown(const std::string& key) {
    return "unknown field `" + key + "`, expected one of " + every_key_form;
}

// The parse_url result is dereferenced directly, so the tests pass only text that parses as a URL.
velmora::url::Url parsed(const char* text) { return *velmora::url::parse_url(text); }

TEST(WindowSettingsJson, OnlyLabelReadsAsTheDefaultColumn) {
    auto read = parse_window_settings(R"({"label": "main"})");
    ASSERT_TRUE(read) << read.error().text();
    const WindowSettings& w = *read;
    EXPECT_EQ(w.label, "main");
    // A record with no url key points at the app's "index.html".
    EXPECT_EQ(w.url, WindowUrl(AppUrl{"index.html"}));
    EXPECT_EQ(w.width, 800.0);
    EXPECT_EQ(w.height, 600.0);
    EXPECT_EQ(w.title, "Application");
    EXPECT_EQ(w.titleBarStyle, TitleBarStyle::visible);
    EXPECT_EQ(w.scrollBarStyle, ScrollBarStyle::defaultStyle);

    // Each pair is a pointer to a bool field and its default value. On failure the message prints
    // the pair's index to identify the field.
    const std::vector<std::pair<bool WindowSettings::*, bool>> flags = {
        {&WindowSettings::create, true}, {&WindowSettings::dragDropEnabled, true},
        {&WindowSettings::center, false}, {&WindowSettings::resizable, true},
        {&WindowSettings::maximizable, true}, {&WindowSettings::minimizable, true},
        {&WindowSettings::closable, true}, {&WindowSettings::fullscreen, false},
        {&WindowSettings::focus, true}, {&WindowSettings::focusable, true},
        {&WindowSettings::transparent, false}, {&WindowSettings::maximized, false},
        {&WindowSettings::visible, true}, {&WindowSettings::decorations, true},
        {&WindowSettings::alwaysOnBottom, false}, {&WindowSettings::alwaysOnTop, false},
        {&WindowSettings::visibleOnAllWorkspaces, false}, {&WindowSettings::contentProtected, false},
        {&WindowSettings::skipTaskbar, false}, {&WindowSettings::hiddenTitle, false},
        {&WindowSettings::acceptFirstMouse, false}, {&WindowSettings::shadow, true},
        {&WindowSettings::incognito, false}, {&WindowSettings::zoomHotkeysEnabled, false},
        {&WindowSettings::browserExtensionsEnabled, false}, {&WindowSettings::useHttpsScheme, false},
        {&WindowSettings::javascriptDisabled, false}, {&WindowSettings::allowLinkPreview, true},
        {&WindowSettings::disableInputAccessoryView, false}, {&WindowSettings::generalAutofillEnabled, true},
    };
    // w.*flags[i].first reads the field named by the member pointer.
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(w.*flags[i].first, flags[i].second) << "flag " << i;

    // Optional text fields; each stays empty when its key is absent.
    for (const auto* text : {&w.userAgent, &w.windowClassname, &w.tabbingIdentifier, &w.additionalBrowserArgs,
                             &w.parent, &w.activityName, &w.createdByActivityName, &w.requestedBySceneIdentifier})
        EXPECT_FALSE(text->has_value());
    for (const auto* number : {&w.x, &w.y, &w.minWidth, &w.minHeight, &w.maxWidth, &w.maxHeight})
        EXPECT_FALSE(number->has_value());
    // The remaining optional fields are checked through their conversion to bool; any one that is
    // set fails the check.
    EXPECT_FALSE(w.preventOverflow || w.theme || w.trafficLightPosition || w.windowEffects || w.proxyUrl ||
                 w.devtools || w.backgroundColor || w.backgroundThrottling || w.dataDirectory ||
                 w.dataStoreIdentifier);
}

TEST(WindowSettingsJson, AParsedValueReadsAsItsText) {
    const std::string text = R"({"width": 5, "theme": "dark", "preventOverflow": {"width": 1, "height": 2},
                                 "windowEffects": {"effects": ["mica"], "color": [1, 2, 3]}})";
    // The same object, read once from text and once from an nlohmann value, must give equal
    // records.
    auto fromText = parse_window_settings(text);
    auto fromValue = read_window_settings(nlohmann::json::parse(text));
    ASSERT_TRUE(fromText && fromValue);
    EXPECT_TRUE(*fromValue == *fromText);
    // The object form {"width": 1, "height": 2} becomes OverflowMargin{1, 2}.
    EXPECT_EQ(fromValue->preventOverflow, PreventOverflow(OverflowMargin{1, 2}));
    ASSERT_TRUE(fromValue->windowEffects);
    // A three-element colour array gets alpha 255.
    EXPECT_EQ(fromValue->windowEffects->color, (Color{1, 2, 3, 255}));
}

// One table row. Its name becomes the test's name and PrintTo makes googletest show the input
// text.
struct Case {
    const char* name;
    std::string input;                  // JSON text
    std::string error;                  // the failure's text; empty when the read succeeds
    void (*expect)(WindowSettings&){};  // the default record, changed as the input asks
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.input; }
};

// The fixture only carries the Case parameter.
class WindowSettingsJsonCase : public testing::TestWithParam<Case> {};

TEST_P(WindowSettingsJsonCase, ReadsAsTheReaderSteps) {
    const Case& c = GetParam();
    auto read = parse_window_settings(c.input);
    // A row with error text must fail with exactly that text.
    if (!c.error.empty()) {
        ASSERT_FALSE(read) << c.input;
        EXPECT_EQ(read.error().text(), c.error);
        return;
    }
    ASSERT_TRUE(read) << c.input << ": " << read.error().text();
    // Expected record: a default-constructed WindowSettings, edited by the row's function.
    WindowSettings expected;
    c.expect(expected);
    EXPECT_TRUE(*read == expected) << c.input;
}

// Reported for hex strings whose digit count is not 3, 6 or 8, such as "#abcd".
const std::string length_text =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";

// The reader reports the first fault in the order of the text: "zzz" before a null width gives the
// unknown-field text, while the reverse order gives the type error. theme ignores letter case and
// maps other text to light. An unrecognised titleBarStyle keeps the default. backgroundThrottling
// and scrollBarStyle need exact case. "#abc" expands to 0xaa 0xbb 0xcc with alpha 0xff, and eight
// digits are read without a leading '#'.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowSettingsJsonCase,
    testing::Values(
        Case{"both_width_forms", R"({"minWidth": 1, "min-width": 2})", "duplicate field `minWidth`"},
        Case{"key_repeated_in_text", R"({"min-width": 1, "label": "a", "min-width": 2})",
             "duplicate field `minWidth`"},
        // The first fault in the order of the text, whatever the keys' order.
        Case{"second_form_after_a_good_one", R"({"minWidth": 1, "min-width": "x"})", "duplicate field `minWidth`"},
        Case{"unknown_before_a_type_error", R"({"zzz": 1, "width": null})", unknown("zzz")},
        Case{"type_error_before_unknown", R"({"width": null, "zzz": 1})", "invalid type: null, expected f64"},
        Case{"several_faults", R"({"title": 7, "backgroundColor": "#abcd", "aaa": 1, "x": 1, "x": 2})",
             "invalid type: integer `7`, expected a string"},
        Case{"repeat_before_a_later_fault", R"({"x": 1, "x": 2, "aaa": 1})", "duplicate field `x`"},
        Case{"nested_fault_before_a_top_level_one", R"({"windowEffects": {"effects": ["Blur"]}, "aaa": 1})",
             "unknown variant `Blur`, expected one of `appearanceBased`, `light`, `dark`, `mediumLight`, "
             "`ultraDark`, `titlebar`, `selection`, `menu`, `popover`, `sidebar`, `headerView`, `sheet`, "
             "`windowBackground`, `hudWindow`, `fullScreenUI`, `tooltip`, `contentBackground`, "
             "`underWindowBackground`, `underPageBackground`, `mica`, `micaDark`, `micaLight`, `tabbed`, "
             "`tabbedDark`, `tabbedLight`, `blur`, `acrylic`"},
        // Nested records refuse a field met twice too; what a record skips may repeat.
        Case{"margin_field_twice", R"({"preventOverflow": {"width": 1, "width": 2, "height": 3}})",
             "duplicate field `width`"},
        Case{"margin_twice_before_missing", R"({"preventOverflow": {"width": 1, "width": 2}})",
             "duplicate field `width`"},
        Case{"color_field_twice", R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3, "alpha": 4, "red": 5}})",
             "duplicate field `red`"},
        Case{"effects_field_twice", R"({"windowEffects": {"effects": [], "radius": 1, "radius": 2}})",
             "duplicate field `radius`"},
        Case{"position_field_twice", R"({"trafficLightPosition": {"x": 1, "y": 2, "y": 3}})",
             "duplicate field `y`"},
        Case{"effects_color_field_twice",
             R"({"windowEffects": {"effects": [], "color": {"red": 1, "green": 2, "blue": 3, "blue": 3, "alpha": 4}}})",
             "duplicate field `blue`"},
        Case{"skipped_member_repeats", R"({"trafficLightPosition": {"x": 1, "y": 2, "z": 0, "z": {"a": 1, "a": 2}}})", "",
             [](WindowSettings& w) { w.trafficLightPosition = LogicalPosition{1, 2}; }},
        Case{"margin_read_whole", R"({"preventOverflow": {"height": 3, "width": 1}})", "",
             [](WindowSettings& w) { w.preventOverflow = OverflowMargin{1, 3}; }},
        Case{"underscore_form", R"({"disable_input_accessory_view": true})", "",
             [](WindowSettings& w) { w.disableInputAccessoryView = true; }},
        Case{"underscore_and_camel", R"({"disableInputAccessoryView": true, "disable_input_accessory_view": true})",
             "duplicate field `disableInputAccessoryView`"},
        Case{"underscore_elsewhere", R"({"min_width": 1})", unknown("min_width")},
        Case{"camel_case_letter_case", R"({"minwidth": 1})", unknown("minwidth")},
        Case{"theme_in_capitals", R"({"theme": "DARK"})", "", [](WindowSettings& w) { w.theme = Theme::dark; }},
        Case{"theme_mixed_case", R"({"theme": "dArK"})", "", [](WindowSettings& w) { w.theme = Theme::dark; }},
        Case{"theme_other_text", R"({"theme": "Solarized"})", "", [](WindowSettings& w) { w.theme = Theme::light; }},
        Case{"theme_null", R"({"theme": null})", "", [](WindowSettings&) {}},
        Case{"title_bar_case", R"({"title-bar-style": "OverLAY"})", "",
             [](WindowSettings& w) { w.titleBarStyle = TitleBarStyle::overlay; }},
        Case{"title_bar_other", R"({"titleBarStyle": "Transparent "})", "", [](WindowSettings&) {}},
        Case{"throttling_exact", R"({"backgroundThrottling": "suspend"})", "",
             [](WindowSettings& w) { w.backgroundThrottling = BackgroundThrottling::suspend; }},
        Case{"throttling_capitalised", R"({"background-throttling": "Suspend"})",
             "unknown variant `Suspend`, expected one of `disabled`, `suspend`, `throttle`"},
        Case{"scroll_bar_capitalised", R"({"scrollBarStyle": "FluentOverlay"})",
             "unknown variant `FluentOverlay`, expected one of `default`, `fluentOverlay`"},
        Case{"color_three_digits", R"({"backgroundColor": "#abc"})", "",
             [](WindowSettings& w) { w.backgroundColor = Color{0xaa, 0xbb, 0xcc, 0xff}; }},
        Case{"color_four_digits", R"({"backgroundColor": "#abcd"})", length_text},
        Case{"color_eight_digits", R"({"background-color": "0A0b0C0d"})", "",
             [](WindowSettings& w) { w.backgroundColor = Color{0x0a, 0x0b, 0x0c, 0x0d}; }},
        Case{"color_not_hex", R"({"backgroundColor": "#abg"})", "invalid digit found in string"},
        Case{"color_array", R"({"backgroundColor": [7, 8, 9]})", "",
             [](WindowSettings& w) { w.backgroundColor = Color{7, 8, 9, 255}; }},
        Case{"color_object_needs_alpha", R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3}})",
             "missing field `alpha`"},
        Case{"color_channel_range", R"({"backgroundColor": [1, 2, 256]})",
             "invalid value: integer `256`, expected u8"},
        Case{"width_null", R"({"width": null})", "invalid type: null, expected f64"},
        Case{"min_width_null", R"({"minWidth": null})", "", [](WindowSettings&) {}},
        Case{"url_https", R"({"url": "HTTPS://velmora.example/films"})", "",
             [](WindowSettings& w) { w.url = ExternalUrl{parsed("https://velmora.example/films")}; }},
        Case{"url_other_scheme", R"({"url": "velmora://app/films"})", "",
             [](WindowSettings& w) { w.url = CustomProtocolUrl{parsed("velmora://app/films")}; }},
        Case{"url_no_absolute_url", R"({"url": "films/index.html"})", "",
             [](WindowSettings& w) { w.url = AppUrl{"films/index.html"}; }},
        Case{"prevent_overflow_array", R"({"preventOverflow": [10, 20]})", "",
             [](WindowSettings& w) { w.preventOverflow = OverflowMargin{10, 20}; }},
        Case{"prevent_overflow_text", R"({"prevent-overflow": "yes"})",
             "invalid type: string \"yes\", expected a boolean or struct OverflowMargin"},
        Case{"effects_missing", R"({"windowEffects": {"state": "active"}})", "missing field `effects`"},
        Case{"data_store_short", R"({"dataStoreIdentifier": [1, 2, 3]})",
             "invalid length 3, expected an array of 16 numbers"},
        Case{"bool_as_text", R"({"create": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        Case{"not_an_object", R"(["main"])", "invalid type: sequence, expected struct WindowSettings"},
        // Read by length: a parser that stopped at the NUL would accept the object before it.
        Case{"nul_does_not_end_the_text", std::string("{\"width\": 1}\n \0{}", 17),
             "syntax error at line 2, column 2: NUL byte after the JSON value"},
        Case{"nul_in_a_string", std::string("{\"label\": \"a\0\"}", 15),
             "[json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing value - "
             "invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"a<U+0000>'"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
