// The release road's download and verification of a large release over loopback
// HTTPS, against `curl -s -o FILE URL` followed by `minisign -V -p pub -m FILE` on the
// same file from the same server in the same run.
//
//   velmora_road_bench [MiB=512] [rounds=5]
//
// Ours runs fetch_and_install_update itself: the release is no installer, so the
// hand-over refuses it right after the signature has verified, before anything is
// written. Prints median wall times, the ratio to the tools (goal: at most 0.75) and
// the peak resident memory of this process as a ratio to the file size (goal: at
// most 1.05).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "tests/support/minisign_tool.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "road_bench: %s\n", message.c_str());
    std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double self_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

// Runs a tool quietly; returns its peak resident memory in KiB and adds its CPU time to `cpu`.
long run_tool(std::vector<std::string> args, double& cpu) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) die("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(args[0] + " failed");
    cpu += cpu_seconds(usage);
    return usage.ru_maxrss;
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Written piece by piece, so that making it does not count towards our peak. The
// first bytes are no installer's.
void write_release(const fs::path& file, std::size_t size) {
    std::ofstream out(file, std::ios::binary);
    std::vector<unsigned char> block(4 << 20);
    unsigned char seed[randombytes_SEEDBYTES] = {42};
    for (std::size_t done = 0; done < size; done += block.size()) {
        ++seed[1];
        randombytes_buf_deterministic(block.data(), block.size(), seed);
        if (done == 0) block[0] = 0;
        const std::size_t n = std::min(block.size(), size - done);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
    if (!out) die("cannot write the release");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t size = mib << 20;
    if (sodium_init() < 0) die("libsodium failed to start");

    velmora::testing::TempDir folder("velmora-road-bench-");
    const fs::path site = folder.path() / "site";
    fs::create_directory(site);
    const fs::path release = site / "release.bin";
    const fs::path pub = folder.path() / "release.pub";
    const fs::path sec = folder.path() / "release.key";
    const fs::path sig = folder.path() / "release.minisig";
    const fs::path fetched = folder.path() / "fetched.bin";
    write_release(release, size);
    const auto key = testing::minisign_key(pub, sec);
    const std::string signature = testing::minisign_sign(key, release, sig);
    // Where `minisign -V -m FILE` looks for the signature.
    fs::copy_file(sig, fs::path(fetched.string() + ".minisig"));

    velmora::testing::HttpsServer server({.files = site});
    const std::string url = server.url("/release.bin");
    const std::string ca = server.ca_file().string();

    update::UpdateDescriptor descriptor;
    descriptor.version = "1.0.1";
    descriptor.appName = "Velmora";
    descriptor.downloadUrl = url::parse_url(url).value();
    descriptor.signature = testing::base64_encode(signature);
    descriptor.settings.pubkey = testing::base64_encode(key.pubText);
    // A refused hand-over writes nothing, but keep any stray folder out of the real one.
    const update::HandoverFolders folders{.temp = folder.path(), .systemRoot = std::nullopt};
    const update::NetworkInputs trust{ca};

    runtime::Runtime rt(runtime::default_worker_count());
    std::size_t received = 0;
    std::vector<double> our_download_times, curl_times, our_cpu, tool_cpu;
    auto ours = [&] {
        received = 0;
        const double cpu_start = self_cpu_seconds();
        const auto start = Clock::now();
        update::DownloadProgress progress = [&](std::size_t length, std::optional<std::uint64_t>) { received += length; };
        update::DownloadFinished finish = [&] { our_download_times.push_back(seconds_since(start)); };
        const auto outcome =
            runtime::block_on(rt, update::fetch_and_install_update(descriptor, progress, finish, trust, folders, UINT64_MAX));
        const double seconds = seconds_since(start);
        our_cpu.push_back(self_cpu_seconds() - cpu_start);
        if (outcome || outcome.error().text() != "invalid updater binary format" || received != size)
            die("our download did not verify: " + (outcome ? std::string("no error") : outcome.error().text()));
        return seconds;
    };
    long tools_peak_kib = 0;
    auto tools = [&] {
        const auto start = Clock::now();
        double cpu = 0;
        const long curl_kib = run_tool({"curl", "-s", "-o", fetched.string(), "--cacert", ca, url}, cpu);
        curl_times.push_back(seconds_since(start));
        const long minisign_kib = run_tool({"minisign", "-V", "-p", pub.string(), "-m", fetched.string()}, cpu);
        const double seconds = seconds_since(start);
        tool_cpu.push_back(cpu);
        tools_peak_kib = std::max({tools_peak_kib, curl_kib, minisign_kib});
        fs::remove(fetched);
        return seconds;
    };

    const long before_kib = peak_rss_kib();
    tools();  // warm-up: the server's file into the page cache, the tools' pages in
    curl_times.clear();
    tool_cpu.clear();
    std::vector<double> our_times, tool_times;
    for (int i = 0; i < rounds; ++i) {
        // Alternating order keeps drifts of the machine out of the ratio.
        if (i % 2 == 0) tool_times.push_back(tools());
        our_times.push_back(ours());
        if (i % 2 != 0) tool_times.push_back(tools());
    }
    const long peak_kib = peak_rss_kib();

    const double our = median(our_times), tool = median(tool_times);
    const double file_kib = static_cast<double>(size) / 1024.0;
    std::printf("release: %zu MiB over loopback HTTPS, prehashed signature, %d rounds, medians\n", mib, rounds);
    std::printf("curl -s -o FILE, then minisign -V:   %.3f s (%.0f MiB/s; curl alone %.3f s)\n", tool,
                static_cast<double>(mib) / tool, median(curl_times));
    std::printf("fetch_and_install_update to verify: %.3f s (%.0f MiB/s; download alone %.3f s)  ratio %.3f"
                " (goal <= 0.75)\n",
                our, static_cast<double>(mib) / our, median(our_download_times), our / tool);
    std::printf("CPU time (the server's excluded): ours %.3f s, tools %.3f s\n", median(our_cpu), median(tool_cpu));
    std::printf("peak resident memory: ours %ld KiB, %.3f x the file (goal <= 1.05; %ld KiB before the first round);"
                " tools %ld KiB\n",
                peak_kib, static_cast<double>(peak_kib) / file_kib, before_kib, tools_peak_kib);
    return 0;
}
