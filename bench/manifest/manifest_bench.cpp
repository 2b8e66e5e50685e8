// Peak memory and time of a manifest body of N bytes, from the request to the parsed JSON
// value, over loopback HTTPS with the real client.
//
//   velmora_manifest_bench [MiB=16]
//
// Three shapes of manifest, N bytes each: the bulk in the notes text, in the platform
// map (many small members), or in white space between the members. Each is read three
// ways, each in a fresh process of its own (so that no memory freed by an earlier run
// is reused unseen): "ours", the check's reading (a bounded body, parsed from there);
// "string", the body read whole by the HTTP client and parsed afterwards; and "check",
// the whole update check, which
// also builds the manifest record from the value. Printed: peak resident memory above
// the process's own before the request, as a multiple of N, and the time from the request
// to the value, the median of five runs.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "update/check/check_for_update.hpp"
#include "update/check/manifest_body.hpp"
#include "update/check/release_manifest.hpp"

namespace {

using namespace velmora;

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
    return 0;
}

// Sets the peak resident size back to the current one (Linux: clear_refs 5).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string manifest(const std::string& shape, std::size_t size) {
    const std::string tail = R"("url":"https://velmora.example/Velmora-1.0.0.zip","signature":"c2lnbmF0dXJl"})";
    if (shape == "notes") {
        std::string text = R"({"version":"1.0.0","notes":")";
        text.append(size - text.size() - tail.size() - 2, 'n');
        return text + "\"," + tail;
    }
    if (shape == "padded") {
        std::string text = R"({"version":"1.0.0",)";
        text.append(size - text.size() - tail.size(), ' ');
        return text + tail;
    }
    const std::string signature(420, 'S');
    std::string text = R"({"version":"1.0.0","platforms":{)";
    for (int i = 0;; ++i) {
        const std::string member = "\"" + std::string(i == 0 ? "windows-x86_64" : "other-" + std::to_string(i)) +
                                   R"(":{"url":"https://velmora.example/releases/Velmora-1.0.0-)" + std::to_string(i) +
                                   R"(.zip","signature":")" + signature + "\"},";
        if (text.size() + member.size() + 1 > size) break;
        text += member;
    }
    text.back() = '}';
    return text + "}";
}

boost::asio::awaitable<Result<std::size_t>> read_ours(http::Client client, std::string url) {
    http::Request request{std::move(url), {{"Accept", "application/json"}}};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(sent.error());
    update::ManifestBody body;
    if (auto room = body.expect(sent->content_length()); !room) co_return std::unexpected(room.error());
    http::ChunkSink keep = [&body](std::string_view chunk) { return body.append(chunk); };
    auto read = co_await http::read_body(*sent, keep);
    if (!read) co_return std::unexpected(read.error());
    auto value = body.parse();
    if (!value) co_return std::unexpected(value.error());
    co_return value->size();
}

boost::asio::awaitable<Result<std::size_t>> read_string(http::Client client, std::string url) {
    http::Request request{std::move(url), {{"Accept", "application/json"}}};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(sent.error());
    auto text = co_await http::read_body_text(*sent);
    if (!text) co_return std::unexpected(text.error());
    auto value = update::parse_release_json(*text);
    if (!value) co_return std::unexpected(value.error());
    co_return value->size();
}

boost::asio::awaitable<Result<std::size_t>> check_whole(std::string url, std::string ca_file) {
    update::UpdateSettings settings;
    settings.endpoints.push_back(*url::parse_url(url));
    settings.pubkey = "pubkey";
    auto client = update::make_update_client(settings, "Velmora", *semver::parse_version("1.0.0"), {"velmora"},
                                             std::make_shared<const std::function<void()>>([] {}),
                                             std::filesystem::path("/opt/velmora/velmora"));
    if (!client) co_return std::unexpected(client.error());
    // Named first: g++ 12 destroys braced temporaries inside a co_await twice.
    update::NetworkInputs trust{std::move(ca_file)};
    auto checking = update::check_for_update(std::move(*client), std::move(trust));
    auto checked = co_await std::move(checking);
    if (!checked) co_return std::unexpected(checked.error());
    co_return std::size_t{0};
}

// One run in this process: prints the peak above the resident size before the request,
// in KiB, and the time it took, in microseconds.
int run_one(const std::string& mode, const std::string& url, const std::string& warm, const std::string& ca_file) {
    runtime::Runtime rt(2);
    auto client = http::make_client({.user_agent = "velmora-updater/1.0.0", .ca_file = ca_file});
    if (!client) return 1;
    // The library, TLS and the runtime are made ready first.
    if (!runtime::block_on(rt, read_ours(*client, warm))) return 1;
    const long before = status_kib("VmRSS");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    Result<std::size_t> done = fail("no mode " + mode);
    if (mode == "ours") done = runtime::block_on(rt, read_ours(*client, url));
    if (mode == "string") done = runtime::block_on(rt, read_string(*client, url));
    if (mode == "check") done = runtime::block_on(rt, check_whole(url, ca_file));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const long peak = status_kib("VmHWM");
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", mode.c_str(), done.error().text().c_str());
        return 1;
    }
    std::printf("%ld %lld\n", peak - before, static_cast<long long>(took.count()));
    return 0;
}

struct Measured {
    long kib = -1;
    long long micros = 0;
};

Measured spawn_one(const char* self, const std::vector<std::string>& args) {
    std::vector<std::string> all{self, "--one"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) return {};
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return {};
    Measured measured;
    std::sscanf(text.c_str(), "%ld %lld", &measured.kib, &measured.micros);
    return measured;
}

// Five runs, each in a fresh process: the median peak and the median time.
Measured spawn_median(const char* self, const std::vector<std::string>& args) {
    std::vector<long> kib;
    std::vector<long long> micros;
    for (int i = 0; i < 5; ++i) {
        const Measured one = spawn_one(self, args);
        if (one.kib < 0) return {};
        kib.push_back(one.kib);
        micros.push_back(one.micros);
    }
    std::ranges::sort(kib);
    std::ranges::sort(micros);
    return {kib[2], micros[2]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--one") return run_one(argv[2], argv[3], argv[4], argv[5]);
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 16;
    const std::size_t size = mib << 20;

    velmora::testing::TempDir files;
    const std::vector<std::string> shapes{"notes", "platforms", "padded"};
    for (const auto& shape : shapes) std::ofstream(files.path() / (shape + ".json"), std::ios::binary) << manifest(shape, size);
    std::ofstream(files.path() / "warm.json") << R"({"version":"1.0.0","url":"https://a.example/","signature":"s"})";
    velmora::testing::HttpsServer server({.files = files.path()});

    std::printf("manifest of %zu MiB: peak resident memory above the process's own, in N; time in ms\n", mib);
    std::printf("%-10s %16s %16s %16s\n", "shape", "ours", "string", "check");
    for (const auto& shape : shapes) {
        std::printf("%-10s", shape.c_str());
        for (const char* mode : {"ours", "string", "check"}) {
            const Measured m = spawn_median(argv[0], {mode, server.url("/" + shape + ".json"), server.url("/warm.json"),
                                                      server.ca_file().string()});
            if (m.kib < 0) std::printf(" %16s", "failed");
            else std::printf(" %7.2f N %5.0f ms", static_cast<double>(m.kib) * 1024 / static_cast<double>(size),
                             static_cast<double>(m.micros) / 1000);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
