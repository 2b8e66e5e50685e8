// The whole update road with the real program: a loopback build with a key made by minisign
// at test time, under Xvfb, against the HTTPS fixture. A verified release is unpacked into a
// fresh temporary folder and its installer started with the update parameters, then the
// program ends with 0; a changed release or one that is not newer leaves the program running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/request_shape.hpp"
#include "tests/support/loopback_site.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

const std::string title = "维莫拉 · 全网影视";
const std::string endpoint = "/update/desktop/latest.json";
const std::string releasePath = "/releases/Velmora-1.0.1.zip";
const std::string installerName = "Velmora Setup.exe";

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        for (std::size_t k = 0; k < 3; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[value >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

// Runs a tool to its end; its output stays in `folder` for the failure message.
::testing::AssertionResult run_tool(const std::vector<std::string>& argv, const fs::path& folder) {
    ChildProcess tool(argv, {}, folder);
    const auto status = tool.wait_for(60s);
    if (status && *status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << argv[0] << " " << argv[1] << " failed: " << tool.err();
}

// A key pair, and a stored zip of a stand-in installer that records its argv (NUL after each)
// into `record`, signed with that key.
struct SignedRelease {
    TempFolder folder{"velmora-road-release"};
    std::string pubkey;     // base64 of the .pub file, as the program is built with it
    std::string zip;        // the release file
    std::string signature;  // base64 of the whole .minisig file
    std::string installer;  // the stand-in's text

    ::testing::AssertionResult make(const fs::path& record) {
        const fs::path pub = folder.path() / "key.pub", sec = folder.path() / "key.sec";
        auto made = run_tool({"/usr/bin/minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}, folder.path());
        if (!made) return made;
        pubkey = base64(read_file(pub));

        const fs::path stage = folder.path() / "stage";
        fs::create_directory(stage);
        installer = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record.string() + ".part' && mv '" +
                    record.string() + ".part' '" + record.string() + "'\n";
        std::ofstream(stage / installerName, std::ios::binary) << installer;
        const fs::path archive = folder.path() / "release.zip";
        made = run_tool({"/usr/bin/zip", "-q", "-0", "-X", "-j", archive.string(), (stage / installerName).string()},
                        folder.path());
        if (!made) return made;
        zip = read_file(archive);

        const fs::path sig = folder.path() / "release.zip.minisig";
        made = run_tool({"/usr/bin/minisign", "-S", "-W", "-s", sec.string(), "-m", archive.string(), "-x",
                         sig.string()},
                        folder.path());
        if (!made) return made;
        signature = base64(read_file(sig));
        return ::testing::AssertionSuccess();
    }
};

class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_TRUE(release.make(record));
    }

    // Serves `served` as the release of a manifest for `version`, starts the program with its
    // own TMPDIR and waits for its window.
    void start(const std::string& version, const std::string& served) {
        ASSERT_NO_FATAL_FAILURE(serve(version, served));
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    // The site with `routes` before its files: the release and, at the endpoint, the manifest
    // (also kept in `manifest`).
    void serve(const std::string& version, const std::string& served,
               nlohmann::json routes = nlohmann::json::object()) {
        site.emplace(LoopbackSite::Options{.routes = std::move(routes), .updatePubkey = release.pubkey});
        ASSERT_TRUE(site->failure().empty()) << site->failure();
        site->write_file(releasePath.substr(1), served);
        const nlohmann::json artifact{{"url", site->url(releasePath)}, {"signature", release.signature}};
        // The installer's own key wins over the bare platform key, which names a file nobody serves.
        manifest = nlohmann::json{
            {"version", version},
            {"notes", "Faster start"},
            {"pub_date", "2025-03-01T12:00:00Z"},
            {"platforms",
             {{"windows-x86_64-nsis", artifact},
              {"windows-x86_64", {{"url", site->url("/releases/portable.zip")}, {"signature", release.signature}}}}}}
                       .dump();
        site->write_file(endpoint.substr(1), manifest);
    }

    void launch(ProgramEnvironment extra = {}) {
        extra.set["TMPDIR"] = temp.path().string();
        MapWatch watch(x.display());
        started = Clock::now();
        program = site->start_program(x.display(), extra);
        ASSERT_TRUE(program->started());
        mapped = watch.wait_for(title, 60s);
        ASSERT_TRUE(mapped) << program->err();
    }

    // The manifest and release requests, in arrival order; the page's are left out.
    std::vector<LoggedRequest> road_requests() const {
        std::vector<LoggedRequest> road;
        for (auto& request : site->requests())
            if (request.path.starts_with("/update/") || request.path.starts_with("/releases/"))
                road.push_back(std::move(request));
        return road;
    }

    // The road's requests once `count` have arrived, or all there are by `limit`.
    std::vector<LoggedRequest> wait_for_requests(std::size_t count, Clock::time_point limit) const {
        auto requests = road_requests();
        while (requests.size() < count && Clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
            requests = road_requests();
        }
        return requests;
    }

    std::vector<fs::path> updater_folders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("Velmora-") && name.find("-updater-") != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

    void expect_check_then_download(const std::vector<LoggedRequest>& requests) const {
        expect_request_shape(requests[0], {endpoint, "application/json"});
        expect_request_shape(requests[1], {releasePath, "application/octet-stream"});
        EXPECT_GE(requests[0].time - epoch_seconds(started), 6.0);
        EXPECT_GE(requests[1].time, requests[0].time);
    }

    // Nothing written, nothing started, and the window stays until it is closed.
    void expect_program_goes_on() {
        EXPECT_TRUE(program->running()) << program->err();
        const auto window = x.wait_for_window(title, 1s);
        ASSERT_TRUE(window) << "the window is gone";
        EXPECT_EQ(window->id, mapped->window);
        EXPECT_TRUE(updater_folders().empty());
        EXPECT_FALSE(fs::exists(record)) << "an installer was started";

        ASSERT_TRUE(x.send_delete_window(mapped->window));
        const auto status = program->wait_for(30s);
        ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0) << program->err();
        EXPECT_EQ(program->err().find("task ended by a fault"), std::string::npos) << program->err();
    }

    XServer x;
    TempFolder work{"velmora-road-work"};
    TempFolder temp{"velmora-road-tmp"};  // the program's TMPDIR
    fs::path record = work.path() / "installer-argv";
    SignedRelease release;
    std::optional<LoopbackSite> site;
    std::string manifest;
    // Taken before the program starts: the update's delay starts in the set-up, before the mapping.
    Clock::time_point started;
    std::unique_ptr<ChildProcess> program;
    std::optional<MapWatch::Mapped> mapped;
};

TEST_F(ProgramUpdate, VerifiedReleaseIsUnpackedAndItsInstallerStartedThenTheProgramEndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(start("1.0.1", release.zip));
    const auto status = program->wait_for(90s);
    ASSERT_TRUE(status) << "still running after the hand-over was due";
    EXPECT_EQ(*status, 0) << program->err();

    const auto requests = road_requests();
    ASSERT_EQ(requests.size(), 2u) << program->err();
    expect_check_then_download(requests);

    const auto folders = updater_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex("Velmora-1\\.0\\.1-updater-[A-Za-z0-9]{6}")))
        << folders[0];
    const fs::path installer = folders[0] / installerName;
    EXPECT_EQ(read_file(installer), release.installer);

    // The installer outlives the program: give it time to write.
    const auto limit = Clock::now() + 30s;
    while (!fs::exists(record) && Clock::now() < limit) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(record)) << "the installer did not run";
    std::vector<std::string> argv;
    const std::string recorded = read_file(record);
    for (std::size_t at = 0; at < recorded.size();) {
        const std::size_t end = recorded.find('\0', at);
        argv.push_back(recorded.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(argv, (std::vector<std::string>{installer.string(), "/P", "/UPDATE", "/R", "/ARGS"}));

    // Nothing of the old program stays to hold its files: no window, no web engine process.
    EXPECT_TRUE(x.viewable_top_levels().empty());
    for (int i = 0; i < 200 && program->group_alive(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(program->group_alive());
}

TEST_F(ProgramUpdate, ChangedReleaseFailsVerificationAndTheProgramGoesOn) {
    std::string changed = release.zip;
    changed[changed.find("printf")] ^= 0x01;
    ASSERT_NO_FATAL_FAILURE(start("1.0.1", changed));
    const auto requests = wait_for_requests(2, mapped->at + 60s);
    ASSERT_EQ(requests.size(), 2u) << program->err();
    expect_check_then_download(requests);

    // Well past the download and its verification: still nothing on disk, nothing asked again.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(road_requests().size(), 2u);
    expect_program_goes_on();
}

TEST_F(ProgramUpdate, ReleaseThatIsNotNewerIsNeverFetched) {
    ASSERT_NO_FATAL_FAILURE(start("1.0.0", release.zip));
    const auto requests = wait_for_requests(1, mapped->at + 60s);
    ASSERT_EQ(requests.size(), 1u) << program->err();
    expect_request_shape(requests[0], {endpoint, "application/json"});
    EXPECT_GE(requests[0].time - epoch_seconds(started), 6.0);

    std::this_thread::sleep_for(4s);
    EXPECT_EQ(road_requests().size(), 1u) << "the release was fetched";
    expect_program_goes_on();
}

// Hostile update servers, one row each. Every row offers a verified release, were the road
// to get that far; the program goes on past that point, writes nothing, starts nothing, and
// closing its window still ends it with 0.
enum class Hostility {
    manifestPastTheBoundAnnounced,
    manifestPastTheBoundUnannounced,
    endlessManifest,
    garbageAfterNul,
    endpointToPlainHttp,
};

struct HostileRow {
    const char* name;
    Hostility hostility;
};

// What /proc says of a process, in KiB.
long process_status_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
// The manifest bound of the program, the size of its body refused past it.
constexpr std::uint64_t manifest_bound = 16 * mib;
// Past the bound, a backstop only: a program that ignored its bound fails here in a second
// rather than taking the machine's memory.
constexpr std::uint64_t allocation_limit = 256 * mib;
// How far above its resident size before the check the program may peak while it refuses:
// the check itself (libcurl loaded, TLS, the page's load meanwhile) took some 28 MiB with a
// manifest refused at once, 40 to 44 MiB with one read to the bound.
constexpr long peak_allowance_kib = 64 << 10;

class HostileServer : public ProgramUpdate, public ::testing::WithParamInterface<HostileRow> {
protected:
    // The endpoint's streamed body once the program has hung up on it.
    std::optional<SentBody> wait_for_endpoint_body(Clock::time_point limit) const {
        for (;;) {
            for (const auto& body : site->bodies())
                if (body.path == endpoint) return body;
            if (Clock::now() > limit) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The manifest that offers the release, its notes padded to `size` bytes in all.
    std::string padded_manifest(std::size_t size) const {
        nlohmann::json value = nlohmann::json::parse(manifest);
        value["notes"] = "";
        const std::size_t bare = value.dump().size();
        value["notes"] = std::string(size - bare, 'n');
        return value.dump();
    }
};

TEST_P(HostileServer, TheProgramGoesOnWritesNothingStartsNothingAndEndsWithZero) {
    TempFolder plainFiles{"velmora-road-plain"};
    std::optional<HttpsServer> plain;
    ProgramEnvironment extra;
    nlohmann::json routes = nlohmann::json::object();
    const Hostility hostility = GetParam().hostility;
    const bool pastTheBound = hostility == Hostility::manifestPastTheBoundAnnounced ||
                              hostility == Hostility::manifestPastTheBoundUnannounced ||
                              hostility == Hostility::endlessManifest;
    const fs::path unannounced = work.path() / "latest.json";
    switch (hostility) {
    case Hostility::manifestPastTheBoundAnnounced:
        ASSERT_NO_FATAL_FAILURE(serve("1.0.1", release.zip));
        site->write_file(endpoint.substr(1), padded_manifest(17 * mib));
        break;
    case Hostility::manifestPastTheBoundUnannounced:
        // No Content-Length: the body ends as the connection closes.
        routes[endpoint] = {{"body_file", unannounced.string()}, {"content_length", nullptr}};
        ASSERT_NO_FATAL_FAILURE(serve("1.0.1", release.zip, routes));
        std::ofstream(unannounced, std::ios::binary) << padded_manifest(17 * mib);
        break;
    case Hostility::endlessManifest:
        // A manifest that would offer the release, if only it ended.
        routes[endpoint] = {{"endless", {{"head", R"({"version": "1.0.1", "notes": ")"}, {"fill", "x"}}}};
        ASSERT_NO_FATAL_FAILURE(serve("1.0.1", release.zip, routes));
        break;
    case Hostility::garbageAfterNul:
        ASSERT_NO_FATAL_FAILURE(serve("1.0.1", release.zip));
        site->write_file(endpoint.substr(1), manifest + std::string("\0 not JSON {{{", 14));
        break;
    case Hostility::endpointToPlainHttp:
        plain.emplace(ServerConfig{.tls = false, .files = plainFiles.path()});
        routes[endpoint] = {{"status", 302}, {"headers", {{"Location", plain->url(endpoint)}}}};
        ASSERT_NO_FATAL_FAILURE(serve("1.0.1", release.zip, routes));
        fs::create_directories((plainFiles.path() / endpoint.substr(1)).parent_path());
        std::ofstream(plainFiles.path() / endpoint.substr(1), std::ios::binary) << manifest;
        break;
    }
    if (pastTheBound) {
        extra.set = {{"LD_PRELOAD", VELMORA_ALLOCATION_LIMIT_LIBRARY},
                     {"VELMORA_ALLOCATION_LIMIT", std::to_string(allocation_limit)},
                     {"VELMORA_ALLOCATION_PROGRAM", fs::canonical(site->program()).string()}};
    }
    ASSERT_NO_FATAL_FAILURE(launch(extra));
    // The program's resident size before the check, and its peak from here on (clear_refs 5).
    const long before = process_status_kib(program->pid(), "VmRSS");
    std::ofstream("/proc/" + std::to_string(program->pid()) + "/clear_refs") << "5";

    const auto requests = wait_for_requests(1, mapped->at + 60s);
    ASSERT_EQ(requests.size(), 1u) << program->err();
    expect_request_shape(requests[0], {endpoint, "application/json"});
    if (hostility == Hostility::endlessManifest) {
        const auto body = wait_for_endpoint_body(Clock::now() + 60s);
        ASSERT_TRUE(body) << "the program still reads the endless manifest";
        // The bound, and what the connection's buffers held beyond it.
        EXPECT_GE(body->sent, manifest_bound);
        EXPECT_LT(body->sent, manifest_bound + 16 * mib);
    }

    // Well past the point where the release would have been fetched and installed.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(road_requests().size(), 1u) << "the release was fetched";
    if (plain) {
        EXPECT_TRUE(plain->requests().empty()) << "the redirect to plain http was followed";
    }
    if (pastTheBound) {
        const long peak = process_status_kib(program->pid(), "VmHWM");
        ASSERT_GT(before, 0);
        EXPECT_LT(peak - before, peak_allowance_kib) << "from " << before << " KiB to " << peak << " KiB";
    }
    expect_program_goes_on();
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServer,
                         ::testing::Values(HostileRow{"ManifestOf17MiBAnnouncedBelowAnAllocationLimit",
                                                      Hostility::manifestPastTheBoundAnnounced},
                                           HostileRow{"ManifestOf17MiBUnannouncedBelowAnAllocationLimit",
                                                      Hostility::manifestPastTheBoundUnannounced},
                                           HostileRow{"EndlessManifestStopsAtTheBoundBelowAnAllocationLimit",
                                                      Hostility::endlessManifest},
                                           HostileRow{"ManifestFollowedByNulAndGarbage", Hostility::garbageAfterNul},
                                           HostileRow{"EndpointRedirectedToPlainHttp",
                                                      Hostility::endpointToPlainHttp}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
