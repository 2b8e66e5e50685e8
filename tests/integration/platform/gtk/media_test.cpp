// The real program plays the site's media with sound and without a gesture: a page on the
// loopback site starts an unmuted WAV on its own and reports how it went back to the site.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <thread>

#include "tests/support/loopback_site.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string title = "维莫拉 · 全网影视";
constexpr double tone_seconds = 1.5;

// A 440 Hz tone as 16-bit mono PCM in a RIFF WAVE file.
void write_tone(const std::filesystem::path& path) {
    constexpr std::uint32_t rate = 22050;
    const auto samples = static_cast<std::uint32_t>(rate * tone_seconds);
    std::string data;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        data.push_back(static_cast<char>(value & 0xff));
        data.push_back(static_cast<char>((value >> 8) & 0xff));
    }
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { for (int b = 0; b < 4; ++b) out.put(static_cast<char>((v >> (8 * b)) & 0xff)); };
    const auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v & 0xff)); out.put(static_cast<char>(v >> 8)); };
    out << "RIFF";
    u32(36 + static_cast<std::uint32_t>(data.size()));
    out << "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out << "data";
    u32(static_cast<std::uint32_t>(data.size()));
    out << data;
}

// Starts the tone on load, unmuted and with no gesture, and reports each step to the site.
constexpr std::string_view page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Velmora</title></head><body>
<audio id="tone" src="/tone.wav" autoplay></audio>
<script>
const tone = document.getElementById('tone');
const report = (what) => fetch('/report/' + what + '?at=' + tone.currentTime.toFixed(3) +
                               '&muted=' + tone.muted + '&volume=' + tone.volume, {cache: 'no-store'});
let halfway = false;
tone.addEventListener('playing', () => report('playing'));
tone.addEventListener('timeupdate', () => {
  if (!halfway && tone.currentTime >= 0.5) { halfway = true; report('halfway'); }
});
tone.addEventListener('ended', () => report('ended'));
tone.addEventListener('error', () => report('error'));
const started = tone.play();
if (started) started.catch((e) => report('refused-' + e.name));
</script></body></html>)";

std::vector<LoggedRequest> reports(const LoopbackSite& site) {
    std::vector<LoggedRequest> found;
    for (auto& request : site.requests())
        if (request.path.starts_with("/report/")) found.push_back(std::move(request));
    return found;
}

// The first report whose name starts with `what`.
const LoggedRequest* report_of(const std::vector<LoggedRequest>& all, std::string_view what) {
    const std::string prefix = "/report/" + std::string(what);
    for (const auto& request : all)
        if (request.path.starts_with(prefix)) return &request;
    return nullptr;
}

TEST(ProgramMedia, ASitePagePlaysAnUnmutedToneWithoutAGestureToItsEnd) {
    TempFolder media{"velmora-media"};
    const auto tone = media.path() / "tone.wav";
    write_tone(tone);
    LoopbackSite site({.routes = {{"/", {{"body", std::string(page)},
                                         {"headers", {{"Content-Type", "text/html; charset=utf-8"}}}}},
                                  {"/tone.wav", {{"body_file", tone.string()},
                                                 {"headers", {{"Content-Type", "audio/wav"}}}}}}});
    ASSERT_TRUE(site.failure().empty()) << site.failure();
    XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    MapWatch watch(x.display());
    // No sound server: the audio sink falls back to a clocked fake sink, so the tone plays in
    // real time with its sound going nowhere.
    auto program = site.start_program(
        x.display(), {.set = {{"PULSE_SERVER", "unix:" + (site.home() / "no-sound-server").string()},
                              {"JACK_NO_START_SERVER", "1"}},
                              .unset = {}});
    auto mapped = watch.wait_for(title, 60s);
    ASSERT_TRUE(mapped) << program->err();

    auto all = reports(site);
    const auto over = [&] { return report_of(all, "ended") || report_of(all, "error") || report_of(all, "refused-"); };
    for (int i = 0; i < 600 && !over(); ++i) {
        std::this_thread::sleep_for(100ms);
        all = reports(site);
    }
    std::string seen;
    for (const auto& request : all) seen += request.path + "\n";
    const auto* playing = report_of(all, "playing");
    const auto* halfway = report_of(all, "halfway");
    const auto* ended = report_of(all, "ended");
    ASSERT_TRUE(playing && halfway && ended) << seen << program->err();
    EXPECT_NE(playing->path.find("&muted=false&volume=1"), std::string::npos) << playing->path;
    EXPECT_FALSE(report_of(all, "refused-")) << seen;
    EXPECT_FALSE(report_of(all, "error")) << seen;
    // Played at its own pace, not skipped to the end.
    EXPECT_GE(ended->time - playing->time, tone_seconds - 0.5) << seen;

    ASSERT_TRUE(x.send_delete_window(mapped->window));
    auto status = program->wait_for(15s);
    ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
    EXPECT_EQ(*status, 0) << program->err();
    for (int i = 0; i < 100 && program->group_alive(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(program->group_alive());
}

}  // namespace
}  // namespace velmora::testing
