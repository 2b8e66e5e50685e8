// Parsing time against input length: each shape at 1 KB, 100 KB and 1 MB should grow linearly.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "platform/url/url.hpp"

namespace {

// Repeats `unit` between `prefix` and `suffix` until the whole is at least `size` bytes.
std::string make_input(std::string_view prefix, std::string_view unit, std::string_view suffix, std::size_t size) {
    // Only whole units are added: the loop stops once prefix, units and suffix together reach
    // size, so the result can overshoot by up to one unit less a byte. For bm_path at 1024, the
    // 24-byte prefix plus 90 units of 11 bytes makes 1014, and the 10-byte suffix brings it to
    // exactly 1024.
    std::string s(prefix);
    while (s.size() + suffix.size() < size) s += unit;
    s += suffix;
    return s;
}

void run(benchmark::State& state, const std::function<std::string(std::size_t)>& shape) {
    // The input is built once, outside the timed loop, so only parse_url is measured.
    const std::string input = shape(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto url = velmora::url::parse_url(input);
        // A parse failure stops the benchmark and reports the parser's own error text.
        if (!url) {
            state.SkipWithError(url.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(url);
    }
    // Throughput uses the real input length, which can exceed the requested size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Complexity is fitted against the requested size from Arg, not the built length.
    state.SetComplexityN(state.range(0));
}

void bm_path(benchmark::State& state) {
    run(state, [](std::size_t n) { return make_input("https://velmora.example/", "films/2024/", "index.html", n); });
}
void bm_path_encoded(benchmark::State& state) {
    // Each unit mixes braces, a space and escaped bytes, then ends with a slash.
    run(state, [](std::size_t n) { return make_input("https://velmora.example/", "{a b}\xC3\xA9/", "", n); });
}
void bm_path_dot_segments(benchmark::State& state) {
    // Every unit holds '..', '%2e' and '.' segments, so dot segments run through the whole path.
    run(state, [](std::size_t n) { return make_input("https://velmora.example/", "a/b/../%2e/./", "", n); });
}
void bm_query(benchmark::State& state) {
    run(state, [](std::size_t n) { return make_input("https://velmora.example/search?", "q=film&x='<>'&", "", n); });
}
void bm_fragment(benchmark::State& state) {
    run(state, [](std::size_t n) { return make_input("https://velmora.example/#", "part `one` ", "", n); });
}
void bm_host(benchmark::State& state) {
    // The host grows as a long run of dot-separated labels before the final one.
    run(state, [](std::size_t n) { return make_input("https://", "Label.", "example/", n); });
}
void bm_host_unicode(benchmark::State& state) {
    run(state, [](std::size_t n) { return make_input("https://", "\xE5\xBD\xB1\xE8\xA7\x86.", "example/", n); });
}
void bm_userinfo(benchmark::State& state) {
    // Every unit holds ':' and '@', and the suffix adds one more '@' before the host.
    run(state, [](std::size_t n) { return make_input("https://", "user:p@ss", "@velmora.example/", n); });
}
void bm_opaque_path(benchmark::State& state) {
    run(state, [](std::size_t n) { return make_input("data:text/plain,", "hello world ", "", n); });
}
void bm_site_root(benchmark::State& state) {
    // A fixed short address with no size arguments, timed on its own.
    for (auto _ : state) benchmark::DoNotOptimize(velmora::url::parse_url("https://velmora.example/"));
}

// Sizes of 1 KiB, 100 KiB and 1 MiB, with an O(N) fit of time against them.
#define URL_SIZES ->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond)

BENCHMARK(bm_path) URL_SIZES;
BENCHMARK(bm_path_encoded) URL_SIZES;
BENCHMARK(bm_path_dot_segments) URL_SIZES;
BENCHMARK(bm_query) URL_SIZES;
BENCHMARK(bm_fragment) URL_SIZES;
BENCHMARK(bm_host) URL_SIZES;
BENCHMARK(bm_host_unicode) URL_SIZES;
BENCHMARK(bm_userinfo) URL_SIZES;
BENCHMARK(bm_opaque_path) URL_SIZES;
BENCHMARK(bm_site_root);

}  // namespace
