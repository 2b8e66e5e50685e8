// The release download against a real HTTPS server on loopback, with keys and
// signatures made by Debian's minisign tool at test time. A successful hand-over ends
// the process, so that case runs in a forked child.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/runtime.hpp"
#include "tests/fixtures/https_fixture.hpp"
#include "tests/integration/platform/http/fetch.hpp"
#include "tests/support/handover_child.hpp"
#include "tests/support/minisign_tool.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace velmora::update {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::TempDir;
using testing::ChildOutcome;
using testing::base64_encode;
using testing::file_read;
using testing::file_write;
using testing::recorder_script;
using testing::run_in_child;
using testing::wait_for_record;

// Runs the command and throws with its first two arguments when it does not return 0. `at` also
// throws if fewer than two arguments are given.
void run_program(const std::vector<std::string>& args) {
    if (testing::program_run(args, true) != 0) throw std::runtime_error("failed: " + args.at(0) + " " + args.at(1));
}

// Served from site/: release.zip (a stored zip whose setup.exe records its arguments),
// changed.zip (the same with one byte changed), empty.exe, and big.bin (12 MiB, no
// installer, many chunks long) with big-first.bin and big-last.bin (its first or last
// byte changed). The key stays outside.
struct Releases {
    TempDir folder{"velmora-download-keys-"};
    fs::path site = folder.path() / "site";
    // The public key's text is base64-encoded, which is the form the descriptor's settings take.
    std::string pubkey;            // base64 of the .pub file
    std::string releaseSignature;  // base64 of release.zip's .minisig
    std::string releaseLegacySignature;
    std::string emptySignature;
    std::string bigSignature;
    std::string bigLegacySignature;
    // 12 << 20 is 12582912 bytes.
    std::size_t bigSize = std::size_t{12} << 20;
    testing::MinisignKey key;

    // The key is made before any file is signed. zip -0 stores setup.exe uncompressed, so the
    // recorder script's bytes appear literally inside release.zip, which lets the "printf" search
    // below find them.
    Releases() {
        key = testing::minisign_key(folder.path() / "key.pub", folder.path() / "key.sec");
        pubkey = base64_encode(key.pubText);

        fs::create_directory(site);
        const fs::path setup = folder.path() / "setup.exe";
        file_write(setup, recorder_script);
        run_program({"/usr/bin/zip", "-q", "-0", "-X", "-j", (site / "release.zip").string(), setup.string()});
        std::string changed = file_read(site / "release.zip");
        // Flips one bit of the first "printf" in the stored script, giving a zip that differs from
        // the signed release in exactly one byte.
        changed[changed.find("printf")] ^= 0x20;
        file_write(site / "changed.zip", changed);
        file_write(site / "empty.exe", "");

        std::string big(bigSize, '\0');
        // The fixed seed makes big.bin the same on every run. Each random value is cut down to a
        // char.
        std::mt19937_64 random(7);
        for (char& byte : big) byte = static_cast<char>(random());
        big[0] = 0;  // no installer's first byte
        file_write(site / "big.bin", big);
        // The first byte is flipped, written, then flipped back before the last byte is changed.
        // Each variant therefore differs from big.bin in exactly one byte.
        big[0] ^= 0x01;
        file_write(site / "big-first.bin", big);
        big[0] ^= 0x01;
        big.back() ^= 0x01;
        file_write(site / "big-last.bin", big);

        // Each file the tests need is signed twice, once normally and once with the legacy option.
        // The tests call the normal one "prehashed".
        releaseSignature = sign(site / "release.zip");
        releaseLegacySignature = sign(site / "release.zip", true);
        emptySignature = sign(site / "empty.exe");
        bigSignature = sign(site / "big.bin");
        bigLegacySignature = sign(site / "big.bin", true);
    }

    std::string sign(const fs::path& file, bool legacy = false) {
        // The ".legacy" part keeps the two signatures of one file from overwriting each other,
        // e.g. release.zip.minisig and release.zip.legacy.minisig.
        const fs::path out = folder.path() / (file.filename().string() + (legacy ? ".legacy" : "") + ".minisig");
        return base64_encode(testing::minisign_sign(key, file, out, {.legacy = legacy}));
    }
};

// Records one callback. `finish` marks DownloadFinished; otherwise the event holds a chunk's
// length and the announced total, if any.
struct Event {
    bool finish = false;
    std::size_t length = 0;
    std::optional<std::uint64_t> total;
};

class ReleaseDownload : public ::testing::Test {
protected:
    // The keys, the signed files and the server are made once for the whole suite. The server is
    // deleted before the Releases whose folder it serves.
    static void SetUpTestSuite() {
        releases_ = new Releases;
        server_ = new HttpsServer({.files = releases_->site});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete releases_;
    }

    // By default, downloads `path` from the suite's server with release.zip's signature and the
    // suite's key.
    UpdateDescriptor descriptor(const std::string& path, std::string signature = releases_->releaseSignature) const {
        UpdateDescriptor d;
        d.version = "1.0.1";
        d.currentVersion = "1.0.0";
        d.target = "windows";
        d.downloadUrl = url::parse_url(server_->url(path)).value();
        d.signature = std::move(signature);
        d.settings.pubkey = releases_->pubkey;
        d.appName = "Velmora";
        d.processArgs = {"/opt/velmora/velmora"};
        // A hand-over would end this process with 0, which ctest counts as a pass.
        d.beforeExitHook = std::make_shared<const std::function<void()>>([] {
            // _exit ends the process at once, skipping the test framework, and its 86 fails the
            // run where a 0 would pass.
            std::fputs("unexpected hand-over\n", stderr);
            ::_exit(86);
        });
        return d;
    }

    // Runs the download on a runtime of its own and keeps every callback in order.
    // `onRuntime` runs once the runtime's threads exist, before the download starts.
    Result<void> run(const UpdateDescriptor& d, bool trustTestCa = true, const std::function<void()>& onRuntime = {}) {
        // The runtime exists before onRuntime runs, so a limit that onRuntime sizes from the
        // process already counts the worker threads. The runtime is destroyed when run returns.
        runtime::Runtime rt(2);
        if (onRuntime) onRuntime();
        // Both callbacks append to `events`, keeping the order in which they were called.
        DownloadProgress progress = [this](std::size_t length, std::optional<std::uint64_t> total) {
            events.push_back({false, length, total});
        };
        DownloadFinished finish = [this] { events.push_back({true, 0, std::nullopt}); };
        // An empty CA path leaves only the system store trusted.
        const NetworkInputs trust{trustTestCa ? server_->ca_file().string() : std::string()};
        const HandoverFolders folders{.temp = temp.path(), .systemRoot = std::nullopt};
        // The release limit is passed through, and stays unlimited unless a test lowers
        // releaseLimit.
        return runtime::block_on(rt, fetch_and_install_update(d, progress, finish, trust, folders, releaseLimit));
    }

    // Hand-over folders are recognised by name, for example "Velmora-1.0.1-updater-…". An empty
    // result proves nothing was unpacked.
    std::vector<fs::path> updater_folders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Velmora-") && name.find("-updater-") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    }

    // The sum of all reported chunk lengths, which is the number of bytes the progress callbacks
    // saw.
    std::size_t progress_bytes() const {
        std::size_t sum = 0;
        for (const Event& e : events) sum += e.length;
        return sum;
    }
    std::size_t finish_count() const {
        return static_cast<std::size_t>(std::ranges::count_if(events, [](const Event& e) { return e.finish; }));
    }

    static Releases* releases_;
    static HttpsServer* server_;
    std::uint64_t releaseLimit = UINT64_MAX;
    // A fresh temporary folder for each test object, so updater_folders sees only this test's
    // hand-overs.
    TempDir temp{"velmora-download-tmp-"};
    TempDir work{"velmora-download-work-"};
    // The file the installer script writes its arguments to.
    fs::path record = work.path() / "argv";
    std::vector<Event> events;
};
Releases* ReleaseDownload::releases_ = nullptr;
HttpsServer* ReleaseDownload::server_ = nullptr;

// 299 is still a 2xx status, so its body is read, finished and then refused by the signature
// check. That is why only 299 produces events; the other statuses fail before any progress.
TEST_F(ReleaseDownload, StatusOutsideSuccessNamesCodeAndReasonInBackticks) {
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"/status/404", "`Download request failed with status: 404 Not Found`"},
        {"/status/500", "`Download request failed with status: 500 Internal Server Error`"},
        {"/status/599", "`Download request failed with status: 599 <unknown status code>`"},
        {"/status/300", "`Download request failed with status: 300 Multiple Choices`"},
        // Still a success: its body is read and checked.
        {"/status/299", "The signature verification failed"},
    };
    for (const auto& c : cases) {
        events.clear();
        const auto outcome = run(descriptor(c.path));
        ASSERT_FALSE(outcome) << c.path;
        EXPECT_EQ(outcome.error().text(), c.text);
        EXPECT_EQ(events.empty(), std::string_view(c.path) != "/status/299");
    }
}

// A case "reaches" the server when the failure is the 404 itself, which means TLS passed. The
// self-signed cases never trust the test CA, so only the accept-invalid-certs flag lets them
// through. The last check shows that each server logged just its one passing case; refused
// handshakes log no request.
TEST_F(ReleaseDownload, CertificateChecksFollowTheDescriptorsDangerousFlags) {
    HttpsServer selfSigned({.cert = "self-signed", .pki = server_->pki_dir()});
    HttpsServer wrongHost({.cert = "wrong-host", .pki = server_->pki_dir()});
    const std::string refused = "`Download request failed with status: 404 Not Found`";
    const struct {
        HttpsServer* server;
        bool invalidCerts, invalidHostnames, trustTestCa, reaches;
    } cases[] = {
        // Through the product's own entry point: only the system store is trusted.
        {&selfSigned, false, false, false, false},
        {&selfSigned, true, false, false, true},
        {&wrongHost, false, false, true, false},
        {&wrongHost, false, true, true, true},
    };
    for (const auto& c : cases) {
        UpdateDescriptor d = descriptor("/status/404");
        d.downloadUrl = url::parse_url(c.server->url("/status/404")).value();
        d.settings.dangerousAcceptInvalidCerts = c.invalidCerts;
        d.settings.dangerousAcceptInvalidHostnames = c.invalidHostnames;
        const auto outcome = run(d, c.trustTestCa);
        ASSERT_FALSE(outcome);
        if (c.reaches) {
            EXPECT_EQ(outcome.error().text(), refused);
        } else {
            EXPECT_NE(outcome.error().text(), refused);
            EXPECT_FALSE(outcome.error().text().empty());
        }
    }
    EXPECT_TRUE(selfSigned.requests().size() == 1 && wrongHost.requests().size() == 1);
}

// The empty body still verifies. A finish event follows with no progress events, since no bytes
// arrived, and the hand-over then refuses the format.
TEST_F(ReleaseDownload, EmptyBodyVerifiesAndTheHandOverRejectsIt) {
    const auto outcome = run(descriptor("/empty.exe", releases_->emptySignature));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "invalid updater binary format");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].finish);
    EXPECT_TRUE(updater_folders().empty());
}

// The same cut-short URL is fetched directly with the test client, so the expected error text
// comes from the client itself.
TEST_F(ReleaseDownload, BodyCutShortFailsWithTheClientsErrorAndWritesNothing) {
    const std::string path = "/cut?length=100&send=40";
    runtime::Runtime rt(1);
    const auto direct = http_test::fetch(rt, http_test::test_options(server_->ca_file().string()), server_->url(path));
    ASSERT_FALSE(direct);

    const auto outcome = run(descriptor(path));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), direct.error().text());
    // 40 of the 100 announced bytes were sent, every event carries the total of 100, and no finish
    // is reported.
    EXPECT_EQ(progress_bytes(), 40u);
    for (const Event& e : events) EXPECT_EQ(e.total, 100u);
    EXPECT_EQ(finish_count(), 0u);
    EXPECT_TRUE(updater_folders().empty());
}

TEST_F(ReleaseDownload, SignatureErrorsEndItBeforeAnythingIsWritten) {
    const struct {
        const char* path;
        std::string signature;
        const char* text;
    } cases[] = {
        {"/changed.zip", releases_->releaseSignature, "The signature verification failed"},
        // Signed with the right key, but over another file.
        {"/release.zip", releases_->emptySignature, "The signature verification failed"},
        {"/release.zip", "abc", "Invalid padding."},
    };
    // changed.zip has the same length as release.zip, since only one byte was changed, so this
    // size fits every case.
    const auto size = fs::file_size(releases_->site / "release.zip");
    for (const auto& c : cases) {
        events.clear();
        const auto outcome = run(descriptor(c.path, c.signature));
        ASSERT_FALSE(outcome) << c.path;
        EXPECT_EQ(outcome.error().text(), c.text);
        // The whole body is reported and finished before verification fails, which shows that the
        // signature is checked only after the full download.
        EXPECT_EQ(progress_bytes(), size);
        EXPECT_EQ(finish_count(), 1u);
        EXPECT_TRUE(events.back().finish);
    }
    EXPECT_TRUE(updater_folders().empty());
}

// More than three progress events shows that the 12 MiB body arrived in many chunks. A one-byte
// change at either end is caught with both kinds of signature.
TEST_F(ReleaseDownload, AChangedByteInTheFirstOrTheLastChunkIsRefused) {
    const struct {
        const char* path;
        std::string signature;
        const char* text;
    } cases[] = {
        {"/big-first.bin", releases_->bigSignature, "The signature verification failed"},
        {"/big-last.bin", releases_->bigSignature, "The signature verification failed"},
        {"/big-first.bin", releases_->bigLegacySignature, "The signature verification failed"},
        {"/big-last.bin", releases_->bigLegacySignature, "The signature verification failed"},
        // Verified: only the hand-over, which finds no installer, refuses it.
        {"/big.bin", releases_->bigSignature, "invalid updater binary format"},
        {"/big.bin", releases_->bigLegacySignature, "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        events.clear();
        const auto outcome = run(descriptor(c.path, c.signature));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text(), c.text);
        EXPECT_EQ(progress_bytes(), releases_->bigSize);
        EXPECT_GT(events.size(), 3u);
        EXPECT_EQ(finish_count(), 1u);
    }
    EXPECT_TRUE(updater_folders().empty());
}

// When the download itself fails (404 or a cut body), its error wins over a broken signature or
// key. With the full release, "abc" together with key "@" reports the key's error, so the key is
// read before the signature.
TEST_F(ReleaseDownload, UnreadableSignatureOrKeyIsToldOnlyAfterTheDownloadSucceeded) {
    const std::string cut = "/cut?length=100&send=40";
    runtime::Runtime rt(1);
    const auto direct = http_test::fetch(rt, http_test::test_options(server_->ca_file().string()), server_->url(cut));
    ASSERT_FALSE(direct);
    const std::string brokenKey = base64_encode(testing::file_read(releases_->folder.path() / "key.pub") + "x");
    const struct {
        std::string path;
        std::string signature;
        std::string pubkey;
        std::string text;
    } cases[] = {
        {"/status/404", "abc", releases_->pubkey, "`Download request failed with status: 404 Not Found`"},
        {"/status/404", releases_->releaseSignature, "@", "`Download request failed with status: 404 Not Found`"},
        {cut, "abc", releases_->pubkey, direct.error().text()},
        {cut, "abc", "@", direct.error().text()},
        {"/release.zip", "abc", releases_->pubkey, "Invalid padding."},
        {"/release.zip", "abc", "@", "Invalid symbol 64, offset 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.signature + " " + c.pubkey);
        UpdateDescriptor d = descriptor(c.path, c.signature);
        d.settings.pubkey = c.pubkey;
        const auto outcome = run(d);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text(), c.text);
    }
    EXPECT_TRUE(updater_folders().empty());
}

// /slow announces a length of 12 (3 × 4 bytes), while /chunked announces none. The body does not
// verify, so run fails, but the callbacks still arrive as three progress events and then one
// finish.
TEST_F(ReleaseDownload, ProgressOncePerChunkWithTheAnnouncedTotalThenFinishOnce) {
    const struct {
        const char* path;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {"/slow?count=3&size=4&delay=0.2", 12},
        {"/chunked?count=3&size=4&delay=0.2", std::nullopt},
    };
    for (const auto& c : cases) {
        events.clear();
        ASSERT_FALSE(run(descriptor(c.path)));
        // The pauses between pieces make each one a chunk of its own.
        ASSERT_EQ(events.size(), 4u) << c.path;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(events[i].finish);
            EXPECT_EQ(events[i].length, 4u);
            EXPECT_EQ(events[i].total, c.total);
        }
        EXPECT_TRUE(events[3].finish);
    }
}

// Each signature kind runs in a forked child, where a successful hand-over calls the hook and ends
// the child with status 0. The parent then checks the hook's marker, the recorded arguments and
// the unpacked folder.
TEST_F(ReleaseDownload, SignedReleaseReachesTheInstallerAndEndsTheProcessWithZero) {
    for (const std::string& signature : {releases_->releaseSignature, releases_->releaseLegacySignature}) {
        const bool legacy = signature == releases_->releaseLegacySignature;
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        // Removes what the previous iteration left, so exactly one updater folder is found
        // afterwards.
        for (const auto& folder : updater_folders()) fs::remove_all(folder);
        fs::remove(record);
        UpdateDescriptor d = descriptor("/release.zip", signature);
        const fs::path hookMarker = work.path() / (legacy ? "legacy-hook-ran" : "hook-ran");
        // The hook runs in the child but writes a file, which the parent can then see.
        d.beforeExitHook = std::make_shared<const std::function<void()>>([&] { std::ofstream(hookMarker) << "ran"; });
        // The child makes its own runtime: threads do not survive a fork.
        const ChildOutcome outcome = run_in_child([&] {
            ::setenv("VELMORA_RECORD_FILE", record.c_str(), 1);  // the child's own environment
            const auto result = run(d);
            // run returning at all means no hand-over happened, so its text becomes the child's
            // message.
            return result ? std::string("returned success") : result.error().text();
        });
        ASSERT_EQ(outcome.status, 0) << outcome.message;
        EXPECT_TRUE(fs::exists(hookMarker));

        // The installer runs as a separate process, so its record is waited for instead of read at
        // once.
        const std::vector<std::string> argv = wait_for_record(record);
        const auto folders = updater_folders();
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(folders[0].filename().string().starts_with("Velmora-1.0.1-updater-"));
        ASSERT_FALSE(argv.empty());
        EXPECT_EQ(argv[0], (folders[0] / "setup.exe").string());
        EXPECT_EQ(std::vector(argv.begin() + 1, argv.end()),
                  (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
        // The installer that was started is the unpacked script, unchanged byte for byte.
        EXPECT_EQ(file_read(folders[0] / "setup.exe"), recorder_script);
    }
}

// The sanitizer's quarantine keeps what the client freed on the way: there only the
// refusal counts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_measured = false;
#else
constexpr bool memory_measured = true;
#endif

// Reads a kB figure from /proc/self/status; for "VmRSS:   12345 kB" it returns 12345, since stol
// stops at the space before "kB". Returns -1 when the field is absent.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
    return -1;
}

TEST_F(ReleaseDownload, AReleasePastTheLimitIsRefusedWritesNothingAndGivesItsMemoryBack) {
    // The limit is 64 MiB, which is 67108864 bytes or 65536 KiB. `over` is 96 MiB, so that case is
    // refused on its announced length alone.
    releaseLimit = std::uint64_t{64} << 20;
    const long limitKib = static_cast<long>(releaseLimit >> 10);
    const std::string over = std::to_string(std::uint64_t{96} << 20);
    HttpsServer endless({.pki = server_->pki_dir(), .routes = {{"/endless", {{"endless", {{"head", "MZ"}, {"fill", "x"}}}}}}});
    const struct {
        HttpsServer* server;
        std::string path;
        std::string text;
        bool read;  // refused as the bytes pass the limit, not at once
    } cases[] = {
        {&endless, "/endless", "The release is too large to be held in memory (more than 67108864 bytes)", true},
        {server_, "/bytes?size=" + over,
         "The release announces " + over + " bytes, more than can be held in memory (67108864 bytes)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        events.clear();
        UpdateDescriptor d = descriptor(c.path);
        d.downloadUrl = url::parse_url(c.server->url(c.path)).value();
        const long before = status_kib("VmRSS");
        // Writing 5 to clear_refs resets VmHWM to the current resident size, so `peak` covers only
        // this run.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
        const auto outcome = run(d);
        const long peak = status_kib("VmHWM"), after = status_kib("VmRSS");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text(), c.text);
        EXPECT_EQ(finish_count(), 0u);
        if (c.read) {
            // The endless body is refused within 1 MiB on either side of the limit.
            EXPECT_GT(progress_bytes(), releaseLimit - (std::size_t{1} << 20));
            EXPECT_LE(progress_bytes(), releaseLimit + (std::size_t{1} << 20));
        } else {
            EXPECT_TRUE(events.empty());
        }
        // Held up to the limit at most, and given back once refused.
        if (memory_measured) {
            // The peak may exceed the start by the limit plus 32 MiB of slack. Afterwards at most
            // 16 MiB may remain, which shows the buffer was given back.
            EXPECT_LT(peak - before, limitKib + (32 << 10));
            EXPECT_LT(after - before, 16 << 10);
        }
        EXPECT_TRUE(updater_folders().empty());
    }
}

TEST_F(ReleaseDownload, BufferThatCannotGrowEndsItWithTheMemoryError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit starves the sanitizer's own reservations";
#else
    // 256 MiB cannot fit in the 64 MiB of room that the address-space limit below leaves.
    const std::uint64_t size = std::uint64_t{256} << 20;
    const std::string path = "/bytes?size=" + std::to_string(size);
    const ChildOutcome outcome = run_in_child([&] {
        // One heap for every thread: a new thread's heap would need a reservation of its own.
        ::mallopt(M_ARENA_MAX, 1);
        const auto result = run(descriptor(path), true, [] {
            // Room for the client and a few MiB of release, far from 256 MiB.
            std::ifstream statm("/proc/self/statm");
            std::size_t pages = 0;
            statm >> pages;
            // The first field of statm is the process's current size in pages. The limit is that
            // size plus 64 MiB, set only once the runtime's threads exist.
            const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
            const rlimit space{limit, limit};
            ::setrlimit(RLIMIT_AS, &space);
        });
        std::size_t received = 0;
        for (const Event& e : events) received += e.length;
        // The child reports "error|finish count|bytes received", which the parent splits below.
        return (result ? std::string("no error") : result.error().text()) + "|" + std::to_string(finish_count()) +
               "|" + std::to_string(received);
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.message.starts_with("Unable to obtain ")) << outcome.message;
    // No finish event was reported (the count is 0) before the memory error.
    EXPECT_NE(outcome.message.find("Cannot allocate memory|0|"), std::string::npos) << outcome.message;
    // Progress stops with the chunk that could not be kept.
    const std::size_t received = std::stoull(outcome.message.substr(outcome.message.rfind('|') + 1));
    EXPECT_GT(received, 0u);
    // Under 128 MiB means progress stopped well before the 256 MiB body was complete.
    EXPECT_LT(received, std::size_t{128} << 20);
    // The transfer ended there: the server could not hand over the rest.
    const auto sent = server_->wait_for_body(path);
    ASSERT_TRUE(sent);
    // The server sent less than half the body, so the failed allocation ended the transfer instead
    // of draining it.
    EXPECT_LT(sent->sent, size / 2);
    EXPECT_TRUE(updater_folders().empty());
#endif
}

}  // namespace
}  // namespace velmora::update
