// WPT's own data for the URL Standard, read where it stands: urltestdata.json for whole URLs
// and IdnaTestV2.json for domain to ASCII, each checked the way WPT's own tests check it.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "api_getters.hpp"
#include "platform/url/url.hpp"

namespace {

using velmora::url::parse_url;
using velmora::url::testing::api_getters;
using velmora::url::testing::printable;

const std::filesystem::path data_folder = URL_CONFORMANCE_DIR;

std::optional<unsigned> utf16_escape(std::string_view json, std::size_t at) {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    auto [end, error] = std::from_chars(json.data() + at + 2, json.data() + at + 6, unit, 16);
    if (error != std::errc() || end != json.data() + at + 6) return std::nullopt;
    return unit;
}

// The data's texts reach a browser's parser as USVStrings, in which a lone surrogate is
// U+FFFD. The JSON reader refuses lone surrogates, so the text gets that replacement first.
std::string replace_lone_surrogates(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        if (json[i] != '\\') {
            out += json[i++];
            continue;
        }
        auto unit = utf16_escape(json, i);
        if (!unit) {
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            auto next = utf16_escape(json, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                out.append(json.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out.append(*unit >= 0xD800 && *unit <= 0xDFFF ? std::string_view("\\uFFFD") : json.substr(i, 6));
        i += 6;
    }
    return out;
}

std::optional<nlohmann::json> load(const char* name) {
    std::ifstream file(data_folder / name, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), {}};
    return nlohmann::json::parse(replace_lone_surrogates(text));
}

#define LOAD_OR_SKIP(data, name)                                                                     \
    auto data = load(name);                                                                          \
    if (!data)                                                                                       \
        GTEST_SKIP() << "WPT's URL data is absent: " << (data_folder / name).string()                \
                     << " is not there (the tests read it from shared/conformance/url beside the tree)"

TEST(WptUrlTestData, EveryCaseWithoutABaseAgrees) {
    LOAD_OR_SKIP(data, "urltestdata.json");
    int checked = 0, agreed = 0, failures = 0, with_base = 0;
    for (const nlohmann::json& entry : *data) {
        if (entry.is_string()) continue;
        // parse_url takes no base; a relative reference is outside what it does.
        if (!entry.at("base").is_null()) {
            ++with_base;
            continue;
        }
        ++checked;
        const std::string input = entry.at("input");
        auto url = parse_url(input);
        if (entry.value("failure", false)) {
            ++failures;
            if (url)
                ADD_FAILURE() << printable(input) << " must fail, parsed as " << url->href();
            else
                ++agreed;
            continue;
        }
        if (!url) {
            ADD_FAILURE() << printable(input) << " failed with \"" << url.error().text() << "\", expected "
                          << entry.at("href");
            continue;
        }
        const nlohmann::json getters = api_getters(*url);
        std::string differences;
        for (const auto& [key, value] : getters.items())
            if (entry.at(key) != value)
                differences += "\n  " + key + ": expected " + entry.at(key).dump() + ", got " + value.dump();
        if (differences.empty())
            ++agreed;
        else
            ADD_FAILURE() << printable(input) << differences;
    }
    std::printf("urltestdata: %d of %d cases without a base agree (%d of them must fail); %d cases with a base "
                "are not applicable\n",
                agreed, checked, failures, with_base);
    EXPECT_GT(checked, 0);
    EXPECT_EQ(agreed, checked);
}

// Debian's ICU 72 carries the IDNA tables of Unicode 15.0; the data comes from a later
// Unicode version. These cases differ for that reason alone.
constexpr std::string_view sharp_s = "U+1E9E maps to U+00DF since Unicode 15.1; ICU 72 maps it to \"ss\"";
constexpr std::string_view capitals_mapped =
    "capitals that later Unicode versions map to their small letters (Georgian U+10A0 to U+10C5, U+04C0, U+2132, "
    "U+2183); ICU 72 disallows them";
constexpr std::string_view fillers_ignored =
    "U+115F, U+1160, U+FFA0, U+17B4 and U+1D175, which later Unicode versions ignore; ICU 72 disallows them";
constexpr std::string_view cjk_compatibility =
    "CJK compatibility ideographs U+2F868, U+2F874, U+2F91F, U+2F95F and U+2F9BF, which later Unicode versions map; "
    "ICU 72 disallows them";
constexpr std::string_view extension_j =
    "CJK Unified Ideographs Extension J, assigned after Unicode 15.0; ICU 72 holds them unassigned, so disallowed";

const std::map<std::string, std::string_view, std::less<>> unicode_data_differences = {
    {"FA\u1E9E.de", sharp_s},
    {"FA\u1E9E.DE", sharp_s},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", cjk_compatibility},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", capitals_mapped},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", capitals_mapped},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", capitals_mapped},
    {"\U0001E925\U000E016E.\u1844\u10AE", capitals_mapped},
    {"\U0001E903\U000E016E.\u1844\u10AE", capitals_mapped},
    {"\U0001E903.\u1844\u10AE", capitals_mapped},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", capitals_mapped},
    {"\U0001E925.\u1844\u10AE", capitals_mapped},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"SS\u3002\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"SS.\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"Ss.\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", capitals_mapped},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", capitals_mapped},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", capitals_mapped},
    {"\u10BA\U000102F8.5\uD7F6\u103A", capitals_mapped},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", capitals_mapped},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", capitals_mapped},
    {"\u2132\u17D2.=\u0338", capitals_mapped},
    {"\u2132\u17D2.\u2260", capitals_mapped},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", capitals_mapped},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", capitals_mapped},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", capitals_mapped},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", capitals_mapped},
    {"\u3002\u3002\u10A3\u226F", capitals_mapped},
    {"\u3002\u3002\u10A3>\u0338", capitals_mapped},
    {"\u06B9\uFF0E\u1873\u115F", fillers_ignored},
    {"\u06B9.\u1873\u115F", fillers_ignored},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", capitals_mapped},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", capitals_mapped},
    {"\u10BA.\u03A3", capitals_mapped},
    {"\u10BA.\u03C2", capitals_mapped},
    {"\u10BA.\u03C3", capitals_mapped},
    {"\u10A1\u755D.<\u0338", capitals_mapped},
    {"\u10A1\u755D.\u226E", capitals_mapped},
    {"\U0001F57C\uFF0E\uFFA0", fillers_ignored},
    {"\U0001F57C.\u1160", fillers_ignored},
    {"\u03C2\u10C5\u3002\u075A", capitals_mapped},
    {"\u03A3\u10C5\u3002\u075A", capitals_mapped},
    {"\u03A3\u10C5.\u075A", capitals_mapped},
    {"\U00010A57.\u10A9\u10B5", capitals_mapped},
    {"\U00010A57.\u10A9\u2D15", capitals_mapped},
    {"\U0003293120.\u97F3.\uA8661.", extension_j},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", capitals_mapped},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", capitals_mapped},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", capitals_mapped},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", capitals_mapped},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", capitals_mapped},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", capitals_mapped},
    {"\u10B5.\u06F0<\u0338SS\u0745", capitals_mapped},
    {"\u10B5.\u06F0\u226ESS\u0745", capitals_mapped},
    {"\u10B5.\u06F0\u226ESs\u0745", capitals_mapped},
    {"\u10B5.\u06F0<\u0338Ss\u0745", capitals_mapped},
    {"\U00032B9A9\uA369\u17D3.ss", extension_j},
    {"\U00032B9A9\uA369\u17D3.SS", extension_j},
    {"\u10B6\u0366.", capitals_mapped},
    {"\u08BB.\u10A3\U0001E012", capitals_mapped},
    {"\u650C\uABED.\u1896-\u10B8", capitals_mapped},
    {"\U0001F0B4\u10AB.\u226E", capitals_mapped},
    {"\U0001F0B4\u10AB.<\u0338", capitals_mapped},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", fillers_ignored},
    {"\u17B4.\uCB87-", fillers_ignored},
    {"\u17B4.\u110D\u1170\u11AE-", fillers_ignored},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", capitals_mapped},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", capitals_mapped},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", capitals_mapped},
    {"\u10C1\u10B16\u0318.SS\u1B03", capitals_mapped},
    {"\u10C1\u2D116\u0318.Ss\u1B03", capitals_mapped},
};

TEST(WptIdnaTestV2, ToAsciiAgreesExceptKnownUnicodeDataDifferences) {
    LOAD_OR_SKIP(data, "IdnaTestV2.json");
    int checked = 0, agreed = 0, known = 0;
    std::map<std::string, bool, std::less<>> listed_seen;
    for (const nlohmann::json& entry : *data) {
        if (entry.is_string()) continue;
        const std::string input = entry.at("input");
        // An empty host cannot be put into a URL to test.
        if (input.empty()) continue;
        ++checked;
        const nlohmann::json& output = entry.at("output");
        auto url = parse_url("https://" + input + "/x");
        bool agrees;
        std::string got;
        if (output.is_null()) {
            agrees = !url;
            got = url ? url->href() : "failure";
        } else if (!url) {
            agrees = false;
            got = "failure: " + url.error().text();
        } else {
            const nlohmann::json getters = api_getters(*url);
            const std::string host = output;
            agrees = getters["host"] == host && getters["hostname"] == host && getters["pathname"] == "/x" &&
                     getters["href"] == "https://" + host + "/x";
            got = url->href();
        }
        const std::string expected = output.is_null() ? "failure" : "https://" + output.get<std::string>() + "/x";
        if (auto difference = unicode_data_differences.find(input); difference != unicode_data_differences.end()) {
            listed_seen[input] = true;
            if (agrees)
                ADD_FAILURE() << printable(input) << " is listed as differing (" << difference->second
                              << ") but agrees: " << expected;
            else
                ++known;
            continue;
        }
        if (agrees)
            ++agreed;
        else
            ADD_FAILURE() << "ToASCII(" << printable(input) << ")" << " " << entry.value("comment", "")
                          << "\n  expected " << printable(expected) << "\n  got      " << printable(got);
    }
    for (const auto& [input, reason] : unicode_data_differences)
        EXPECT_TRUE(listed_seen.contains(input)) << printable(input) << " is listed but not in the data";
    std::printf("IdnaTestV2: %d of %d toASCII cases agree; %d differ as listed, from the Unicode data\n", agreed,
                checked, known);
    EXPECT_GT(checked, 0);
    EXPECT_EQ(agreed + known, checked);
}

}  // namespace
