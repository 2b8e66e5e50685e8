// The real program against a loopback HTTPS site: the HTTPS fixture on 127.0.0.1, a
// program variant whose site origin is that server, and a private mount namespace in
// which the system certificate bundle also trusts the fixture's test authority, so the
// program runs its own code path and trusts only the system store.
//
//   LoopbackSite site({.routes = {{"/update/desktop/latest.json", {{"status", 500}}}}});
//   ASSERT_TRUE(site.failure().empty()) << site.failure();
//   XServer x;
//   MapWatch watch(x.display());
//   auto program = site.start_program(x.display());
//   auto mapped = watch.wait_for("维莫拉 · 全网影视", 30s);
//   ... site.update_requests() ...
//
// Files written under files() are served at their relative paths at any time, so a
// manifest that names the server's own port can be written once the port is known.
// Needs VELMORA_TEST_FIXTURES (integration tests define it) and root (for the mount).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fixtures/https_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace velmora::testing {

class LoopbackSite {
public:
    struct Options {
        // As ServerConfig::routes; "/" gets a small page unless given here.
        nlohmann::json routes = nlohmann::json::object();
        // The variant's update key; empty: the main program's.
        std::string updatePubkey{};
    };

    // Starts the server, builds the variant for its origin and writes the bundle.
    explicit LoopbackSite(Options options);
    LoopbackSite() : LoopbackSite(Options{}) {}
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;
    ~LoopbackSite();

    // Empty once everything is ready; otherwise what could not be made.
    const std::string& failure() const { return failure_; }

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:PORT", the variant's site origin.
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }
    std::filesystem::path ca_file() const;
    // The program's private home (its profile, stdout.txt and stderr.txt).
    const std::filesystem::path& home() const { return home_; }
    // Served at their relative paths after the routes; written at any time.
    const std::filesystem::path& files() const { return files_; }
    void write_file(const std::filesystem::path& relative, std::string_view content) const;
    const std::filesystem::path& program() const { return program_; }

    // The origin refuses connections from now on ...
    void stop_listening();
    // ... until a new server listens on the same port, with the same authority and routes.
    void listen();

    // Every request the site's servers got, in arrival order.
    std::vector<LoggedRequest> requests() const;
    // Those for the update road: paths below "/update/".
    std::vector<LoggedRequest> update_requests() const;
    // Every streamed body the site's servers sent, once it had ended.
    std::vector<SentBody> bodies() const;

    // Starts the variant on `display` (":N") in its private mount namespace, with
    // program_environment(home(), display) plus `extra`.
    std::unique_ptr<ChildProcess> start_program(const std::string& display, const ProgramEnvironment& extra = {});
    // The same for `command` (a program and its arguments): a test-only program on this site.
    std::unique_ptr<ChildProcess> start_command(const std::string& display, const std::vector<std::string>& command,
                                                const ProgramEnvironment& extra = {});

private:
    void start_server();

    TempFolder folder_{"velmora-site"};
    std::filesystem::path home_;
    std::filesystem::path files_;
    std::filesystem::path bundle_;
    std::filesystem::path program_;
    nlohmann::json routes_;
    std::uint16_t port_ = 0;
    std::filesystem::path pki_;
    std::vector<std::unique_ptr<HttpsServer>> servers_;  // the last one listens unless stopped
    bool listening_ = false;
    std::string failure_;
};

// When a top-level window is mapped, as X reports it (MapNotify on the root window), to
// the accuracy of the clock rather than of a poll. The watch begins when it is made.
class MapWatch {
public:
    explicit MapWatch(const std::string& display);
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;
    ~MapWatch();

    struct Mapped {
        unsigned long window = 0;
        std::chrono::system_clock::time_point at;
    };
    // The first mapping of a window titled `title` since the watch began.
    std::optional<Mapped> wait_for(const std::string& title, std::chrono::milliseconds timeout);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// Seconds since the epoch, as the fixture logs request times.
double epoch_seconds(std::chrono::system_clock::time_point at);

}  // namespace velmora::testing
