// Download of a large body over loopback HTTPS into memory, against the curl
// tool fetching the same URL to /dev/null in the same run.
//
//   velmora_http_bench [MiB=512] [rounds=5]
//
// Two ways into memory: a fresh growing buffer per round, as the release download
// keeps it, and one buffer reused across rounds, whose pages are already mapped.
// The second isolates the client's own cost from the cost of faulting in fresh
// pages, which on some virtual machines exceeds the whole transfer. Prints the
// median wall times, the ratios to curl (goal: at most 1.05), the time to fault
// in the body's size of fresh memory, and the peak resident memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

struct CurlRun {
    double seconds;
    long peak_kib;
};

CurlRun run_curl(const std::string& url, const std::string& ca_file) {
    std::vector<std::string> args{"curl", "-s", "-o", "/dev/null", "--cacert", ca_file, url};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start curl\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double seconds = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

boost::asio::awaitable<Result<void>> download(http::Client client, std::string url, std::string& into) {
    http::Request request{std::move(url), {{"Accept", "application/octet-stream"}}};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(sent.error());
    http::ChunkSink append = [&into](std::string_view chunk) -> Result<void> {
        into.append(chunk);
        return {};
    };
    co_return co_await http::read_body(*sent, append);
}

double run_ours(const std::string& url, const std::string& ca_file, std::string& into, std::size_t expected) {
    auto client = http::make_client({.user_agent = "velmora-updater/1.0.0", .ca_file = ca_file});
    if (!client) std::exit(1);
    into.clear();
    auto start = Clock::now();
    auto done = runtime::block_on(runtime::global(), download(*client, url, into));
    double seconds = seconds_since(start);
    if (!done || into.size() != expected) {
        std::fprintf(stderr, "download failed: %s\n", done ? "wrong size" : done.error().text().c_str());
        std::exit(1);
    }
    return seconds;
}

double fault_in(std::size_t size) {
    auto start = Clock::now();
    std::string fresh(size, '\0');
    volatile char sink = fresh[size / 2];
    (void)sink;
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::size_t size = mib * 1024 * 1024;

    testing::HttpsServer server;
    std::string url = server.url("/bytes?size=" + std::to_string(size));
    std::string ca = server.ca_file().string();

    long curl_peak = run_curl(url, ca).peak_kib;  // warm-up; measured before this process grows
    std::vector<double> curl_times;
    std::vector<double> fresh_times;
    std::vector<double> reused_times;
    std::string reused;
    for (int i = 0; i < rounds; ++i) {
        // Alternating order keeps drifts of the machine out of the ratios.
        if (i % 2 == 0) curl_times.push_back(run_curl(url, ca).seconds);
        {
            std::string fresh;
            fresh_times.push_back(run_ours(url, ca, fresh, size));
        }
        reused_times.push_back(run_ours(url, ca, reused, size));
        if (i % 2 != 0) curl_times.push_back(run_curl(url, ca).seconds);
    }
    // The first reuse round mapped the buffer's pages; it does not count.
    if (reused_times.size() > 1) reused_times.erase(reused_times.begin());
    double fault = fault_in(size);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);

    double curl = median(curl_times);
    double fresh = median(fresh_times);
    double warm = median(reused_times);
    auto rate = [mib](double s) { return static_cast<double>(mib) / s; };
    std::printf("body: %zu MiB over loopback HTTPS, %d rounds, medians\n", mib, rounds);
    std::printf("curl -s -o /dev/null:          %.3f s (%.0f MiB/s)\n", curl, rate(curl));
    std::printf("velmora, fresh growing buffer: %.3f s (%.0f MiB/s)  ratio %.3f\n", fresh, rate(fresh), fresh / curl);
    std::printf("velmora, reused buffer:        %.3f s (%.0f MiB/s)  ratio %.3f (goal <= 1.05)\n", warm, rate(warm),
                warm / curl);
    std::printf("faulting in %zu MiB of fresh memory alone: %.3f s\n", mib, fault);
    std::printf("peak resident memory: velmora %ld MiB, curl %ld MiB\n", self.ru_maxrss / 1024, curl_peak / 1024);
    return 0;
}
