// Chinese text on a machine set up by scripts/setup: fontconfig finds a font that covers the
// title, and the real program draws the title's glyphs in a site page, where a machine whose
// fontconfig finds no such font draws something else (nothing, or boxes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/loopback_site.hpp"
#include "tests/support/x11_desktop.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string title = "维莫拉 · 全网影视";
// The title's characters, as fontconfig's charset syntax lists them.
const std::string title_charset = "7ef4 83ab 62c9 20 b7 5168 7f51 5f71 89c6";

// Runs `argv` and gives its standard output; nothing when it fails.
std::optional<std::string> output_of(const std::vector<std::string>& argv, const ProgramEnvironment& environment = {}) {
    TempFolder folder{"velmora-fc"};
    ChildProcess child(argv, environment, folder.path());
    const auto status = child.wait_for(60s);
    if (status != 0) return std::nullopt;
    return child.out();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.push_back(line);
    return result;
}

TEST(ChineseFont, FontconfigMatchesChineseSansToAFontThatCoversTheTitle) {
    // Simplified Chinese as fontconfig knows it: it has no orthography for a bare "zh", so
    // 'sans:lang=zh' ties every font that covers the locale's "en" and stays with DejaVu.
    const auto matched = output_of({"/usr/bin/fc-match", "--format=%{file}", "sans:lang=zh-cn"});
    ASSERT_TRUE(matched);
    const auto covering = output_of({"/usr/bin/fc-list", "--format=%{file}\n", ":charset=" + title_charset});
    ASSERT_TRUE(covering);
    const auto files = lines(*covering);
    EXPECT_NE(std::find(files.begin(), files.end(), *matched), files.end())
        << *matched << " does not cover the title; fonts that do:\n" << *covering;
}

// The title in large black letters on white, where the test knows to look, with a black mark
// in the corner that shows the page on screen.
constexpr std::string_view page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Velmora</title></head>
<body style="margin:0;background:#fff">
<div style="position:absolute;left:0;top:0;width:6px;height:6px;background:#000"></div>
<div style="position:absolute;left:20px;top:20px;font:64px sans-serif;color:#000;white-space:nowrap">维莫拉 · 全网影视</div>
</body></html>)";
const ScreenArea text_region{10, 10, 700, 100};

struct Shot {
    std::vector<std::uint32_t> pixels;
    std::string failure;
};

bool dark(std::uint32_t pixel) {
    const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r + g + b < 3 * 128;
}

// Runs the program on the site's page, `extra` added to its environment, and takes the text
// region once the page is on screen.
Shot shoot(LoopbackSite& site, const ProgramEnvironment& extra) {
    Shot shot;
    XServer x;
    if (!x.running()) return {{}, "Xvfb did not start"};
    auto program = site.start_program(x.display(), extra);
    const auto window = wait_for_client(x.display(), title, 60s);
    if (!window) return {{}, "no window: " + program->err()};
    // The page is on screen once its mark is, and drawn in full once two looks agree.
    const ScreenArea mark{window->area.x + 2, window->area.y + 2, 1, 1};
    const ScreenArea region{window->area.x + text_region.x, window->area.y + text_region.y, text_region.width,
                            text_region.height};
    std::vector<std::uint32_t> last;
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(200ms);
        const auto corner = grab_screen(x.display(), mark);
        if (corner.size() != 1 || !dark(corner[0])) continue;
        auto pixels = grab_screen(x.display(), region);
        if (!pixels.empty() && pixels == last) {
            shot.pixels = std::move(pixels);
            break;
        }
        last = std::move(pixels);
    }
    if (shot.pixels.empty()) shot.failure = "the page did not settle on screen: " + program->err();
    x.send_delete_window(window->id);
    if (program->wait_for(15s) != 0) shot.failure = "the program did not end with 0: " + program->err();
    return shot;
}

TEST(ChineseFont, TheTitleInASitePageIsDrawnWithGlyphsThatAMachineWithoutTheFontLacks) {
    LoopbackSite site({.routes = {{"/", {{"body", std::string(page)},
                                         {"headers", {{"Content-Type", "text/html; charset=utf-8"}}}}}}});
    ASSERT_TRUE(site.failure().empty()) << site.failure();

    // A fontconfig that knows only DejaVu, as a fresh Debian machine does.
    TempFolder fonts{"velmora-fontconfig"};
    const auto config = fonts.path() / "fonts.conf";
    {
        std::ofstream out(config);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>"
            << (fonts.path() / "cache").string() << "</cachedir>\n</fontconfig>\n";
    }
    const ProgramEnvironment withoutCjk{.set = {{"FONTCONFIG_FILE", config.string()}}, .unset = {}};
    const auto covering = output_of({"/usr/bin/fc-list", "--format=%{file}\n", ":charset=" + title_charset}, withoutCjk);
    ASSERT_TRUE(covering);
    ASSERT_EQ(*covering, "") << "the configuration without a Chinese font finds one";

    const Shot glyphs = shoot(site, {});
    ASSERT_TRUE(glyphs.failure.empty()) << glyphs.failure;
    const Shot boxes = shoot(site, withoutCjk);
    ASSERT_TRUE(boxes.failure.empty()) << boxes.failure;
    ASSERT_EQ(glyphs.pixels.size(), boxes.pixels.size());

    std::size_t inkGlyphs = 0, inkBoxes = 0, differ = 0;
    for (std::size_t i = 0; i < glyphs.pixels.size(); ++i) {
        const bool a = dark(glyphs.pixels[i]);
        const bool b = dark(boxes.pixels[i]);
        inkGlyphs += a;
        inkBoxes += b;
        differ += a != b;
    }
    // Without the font the engine draws only the middle dot, or boxes where another engine
    // would: either way not the strokes drawn with it.
    EXPECT_GT(inkGlyphs, 2000u);
    EXPECT_GT(differ, std::max(inkGlyphs, inkBoxes) / 2) << inkGlyphs << " dark pixels with the font, " << inkBoxes
                                                          << " without, " << differ << " differ";
}

}  // namespace
}  // namespace velmora::testing
