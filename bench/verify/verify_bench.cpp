// Verification of a large prehashed release against Debian's minisign tool on the
// same file in the same run, and peak memory of receiving it into a ReleaseBuffer.
//
//   velmora_verify_bench [MiB]      (default 512)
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

#include "tests/support/minisign_tool.hpp"
#include "update/download/release_buffer.hpp"
#include "update/download/update_signature.hpp"

// POSIX leaves declaring environ to the program; it is passed to posix_spawn, so the child gets
// this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

using velmora::testing::base64_encode;
using velmora::testing::file_read;
using velmora::testing::minisign_program;
using velmora::testing::program_run;

// At 16 KiB per append, 512 MiB arrives in 32768 appends.
constexpr std::size_t chunk_size = 16 * 1024;  // what a network read typically hands over
// With seven rounds, median picks the fourth-smallest time, at index 3.
constexpr int rounds = 7;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "verify_bench: %s\n", message.c_str());
    std::exit(1);
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Sorts its own copy of the values; for an odd count the result is the middle value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// On Linux, ru_maxrss is the peak resident set in KiB, and it never decreases during a process's
// life.
long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Run in a fresh process so that nothing else this program holds counts.
int memory_child(std::size_t size) {
    // Appends the same 16 KiB chunk until the buffer holds at least size bytes. It then prints the
    // peak before the buffer, the peak after it and the bytes held, in that order, for
    // memory_measure to parse.
    std::vector<std::uint8_t> chunk(chunk_size);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // Taken after the chunk is allocated, so the baseline already includes it.
    const long before = peak_rss_kib();
    velmora::update::ReleaseBuffer buffer;
    // With size a whole number of MiB, the 16 KiB appends end exactly on it; a refused append
    // exits with 1, which the parent reports as a failure.
    while (buffer.size() < size)
        if (!buffer.append(chunk)) return 1;
    std::printf("%ld %ld %zu\n", before, peak_rss_kib(), buffer.size());
    return 0;
}

// Both figures are the child's peak resident KiB, one before the buffer and one after filling it.
struct MemoryFigure {
    long before_kib = 0;
    long peak_kib = 0;
};

MemoryFigure memory_measure(const std::string& self, std::size_t size, const fs::path& folder) {
    const fs::path out = folder / "memory.txt";
    // The child is this same program, started with --memory and the byte count, which main sends
    // to memory_child.
    std::vector<std::string> args{self, "--memory", std::to_string(size)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to memory.txt in the bench folder, which is created with
    // mode 0600 or truncated.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // Uses posix_spawn, not posix_spawnp, because argv[0] is the absolute path read from
    // /proc/self/exe.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("cannot start child");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A crash or a non-zero exit, such as a refused append, ends the bench.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("memory child failed");
    MemoryFigure figure;
    std::size_t held = 0;
    // All three numbers must parse and the child must have held at least size bytes; otherwise its
    // figures are not used.
    if (std::sscanf(file_read(out).c_str(), "%ld %ld %zu", &figure.before_kib, &figure.peak_kib, &held) != 3 ||
        held < size)
        die("memory child gave no figures");
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    // The child mode is checked first because its second argument is a byte count, not a count of
    // MiB.
    if (argc == 3 && std::string(argv[1]) == "--memory") return memory_child(std::stoull(argv[2]));
    const std::size_t mib = argc > 1 ? std::stoull(argv[1]) : 512;
    // For the default of 512, this is 536870912 bytes.
    const std::size_t size = mib << 20;
    if (sodium_init() < 0) die("libsodium failed to start");

    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty; mkdtemp replaces the trailing XXXXXX in
    // place, hence the writable buffer.
    std::string folder_text = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-verify-bench-XXXXXX";
    if (::mkdtemp(folder_text.data()) == nullptr) die("mkdtemp failed");
    const fs::path folder = folder_text;
    const fs::path pub = folder / "release.pub";
    const fs::path sec = folder / "release.key";
    const fs::path file = folder / "release.bin";
    // The signature sits beside the release as FILE.minisig, and the reference command also names
    // it explicitly with -x.
    const fs::path sig = folder / "release.bin.minisig";

    // First, while this process is small: a spawned child starts from its parent's peak.
    const std::string self = fs::read_symlink("/proc/self/exe");
    const MemoryFigure memory = memory_measure(self, size, folder);
    std::printf("peak RSS (getrusage) of a process appending %zu MiB to a ReleaseBuffer in %zu KiB chunks:\n", mib,
                chunk_size / 1024);
    // Example: 512 MiB is 524288 KiB, so a peak of 550000 KiB prints a ratio of about 1.049.
    std::printf("  %ld KiB, ratio to the file size %.3f  (goal <= 1.1; %ld KiB before the first byte)\n",
                memory.peak_kib, memory.peak_kib / (static_cast<double>(size) / 1024.0), memory.before_kib);

    // The release, made and read back through the buffer it arrives in.
    velmora::update::ReleaseBuffer release;
    {
        std::ofstream out(file, std::ios::binary);
        // Each 1 MiB chunk goes both to the file and to the buffer, so minisign and
        // verify_update_signature check the same bytes; the seed changes before every chunk.
        std::vector<std::uint8_t> chunk(1 << 20);
        unsigned char seed[randombytes_SEEDBYTES] = {42};
        for (std::size_t done = 0; done < size; done += chunk.size()) {
            ++seed[1];
            randombytes_buf_deterministic(chunk.data(), chunk.size(), seed);
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
            if (!release.append(chunk)) die("release buffer refused a chunk");
        }
        // Checked once after the loop: a failed stream stays failed, so any earlier write error
        // shows up here.
        if (!out) die("cannot write the release file");
    }
    const auto key = velmora::testing::minisign_key(pub, sec);
    // The signature becomes base64 text, the form verify_update_signature takes alongside the
    // base64 public key.
    const std::string signature = base64_encode(velmora::testing::minisign_sign(key, file, sig, {.trustedComment = "bench"}));
    const std::string pubkey = base64_encode(key.pubText);
    const std::vector<std::string> reference{minisign_program, "-V", "-q", "-p", pub, "-x", sig, "-m", file};

    if (program_run(reference) != 0) die("minisign -V refused its own signature");  // also warms the page cache
    // Both verifiers must accept before timing starts, so a rejection can never pass for a fast
    // result.
    if (!velmora::update::verify_update_signature(release.bytes(), signature, pubkey)) die("our verification failed");

    std::vector<double> ours;
    std::vector<double> theirs;
    // Each round times minisign and then our verification back to back on the same data.
    for (int round = 0; round < rounds; ++round) {
        auto start = clock_type::now();
        if (program_run(reference) != 0) die("minisign -V failed");
        theirs.push_back(seconds_since(start));
        start = clock_type::now();
        if (!velmora::update::verify_update_signature(release.bytes(), signature, pubkey)) die("verification failed");
        ours.push_back(seconds_since(start));
    }
    release.release();

    const double ours_median = median(ours);
    const double theirs_median = median(theirs);
    // Best times are the minima; the ratios compare median with median and best with best.
    const double ours_best = *std::min_element(ours.begin(), ours.end());
    const double theirs_best = *std::min_element(theirs.begin(), theirs.end());
    std::printf("verification of %zu MiB, prehashed signature, %d alternating rounds (median / best):\n", mib, rounds);
    std::printf("  verify_update_signature, in memory:  %.3f s / %.3f s (%.0f MiB/s best)\n", ours_median, ours_best,
                mib / ours_best);
    std::printf("  minisign -V, same file, page cache:  %.3f s / %.3f s (%.0f MiB/s best)\n", theirs_median,
                theirs_best, mib / theirs_best);
    std::printf("  ratio ours / minisign -V:            %.3f / %.3f  (goal <= 1.0)\n", ours_median / theirs_median,
                ours_best / theirs_best);

    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing after the figures have been
    // printed.
    fs::remove_all(folder, ignored);
    return 0;
}
