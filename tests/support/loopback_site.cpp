#include "tests/support/loopback_site.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "tests/support/program_variant.hpp"
#include "tests/support/x11_windows.hpp"

namespace velmora::testing {

namespace {

constexpr std::string_view site_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmora</title></head>"
    "<body style=\"background:#070709\"></body></html>";

// The added newline keeps two concatenated PEM files apart when the first does not end in one.
bool copy_text(const std::filesystem::path& from, std::ofstream& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    to << in.rdbuf() << '\n';
    return static_cast<bool>(to);
}

}  // namespace

LoopbackSite::LoopbackSite(Options options) : routes_(std::move(options.routes)) {
    home_ = folder_.path() / "home";
    files_ = folder_.path() / "files";
    bundle_ = folder_.path() / "ca-certificates.crt";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(files_);
    // Routes that are not an object are replaced by an empty object, so the default page can be
    // added.
    if (!routes_.is_object()) routes_ = nlohmann::json::object();
    if (!routes_.contains("/"))
        routes_["/"] = {{"body", site_page}, {"headers", {{"Content-Type", "text/html; charset=utf-8"}}}};
    try {
        start_server();
    } catch (const std::exception& e) {
        failure_ = std::string("the HTTPS fixture did not start: ") + e.what();
        return;
    }
    // port_ and pki_ were still empty for the first server, so its values are read back; later
    // restarts pass them in and keep the same origin and authority.
    port_ = servers_.back()->port();
    pki_ = servers_.back()->pki_dir();

    {
        std::ofstream bundle(bundle_, std::ios::binary);
        // The system bundle comes first and the test authority is appended; the result is later
        // mounted over the system path.
        if (!copy_text(VELMORA_SYSTEM_CA_BUNDLE, bundle) || !copy_text(ca_file(), bundle)) {
            failure_ = "cannot write " + bundle_.string() + " from " VELMORA_SYSTEM_CA_BUNDLE " and the test authority";
            return;
        }
    }

    const std::string key = options.updatePubkey.empty() ? default_update_pubkey() : options.updatePubkey;
    // The variant needs the origin, so it can only be built after the server has a port.
    auto variant = build_program_variant(folder_.path() / "variant", origin(), key);
    if (!variant.ok) {
        failure_ = "the program variant did not build: " + variant.log;
        return;
    }
    program_ = variant.program;
}

LoopbackSite::~LoopbackSite() = default;

void LoopbackSite::start_server() {
    ServerConfig config;
    config.pki = pki_;
    config.port = port_;
    config.files = files_;
    config.routes = routes_;
    // Earlier servers are kept, stopped, so that requests() and bodies() still include what they
    // logged.
    servers_.push_back(std::make_unique<HttpsServer>(std::move(config)));
    listening_ = true;
}

std::string LoopbackSite::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::filesystem::path LoopbackSite::ca_file() const { return pki_ / "ca.pem"; }

void LoopbackSite::write_file(const std::filesystem::path& relative, std::string_view content) const {
    const auto path = files_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // Written beside and renamed, so the server never serves half a file.
    const auto partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + partial);
    }
    // rename replaces any existing file, so a path can be rewritten while it is being served.
    std::filesystem::rename(partial, path);
}

void LoopbackSite::stop_listening() {
    if (!listening_) return;
    // Only the last server can be listening; the stopped one stays in servers_.
    servers_.back()->stop();
    listening_ = false;
}

void LoopbackSite::listen() {
    if (listening_) return;
    start_server();
}

std::vector<LoggedRequest> LoopbackSite::requests() const {
    std::vector<LoggedRequest> all;
    for (const auto& server : servers_) {
        auto some = server->requests();
        // Logs are joined server by server, in the order the servers were started.
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

std::vector<SentBody> LoopbackSite::bodies() const {
    std::vector<SentBody> all;
    for (const auto& server : servers_) {
        auto some = server->bodies();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

std::vector<LoggedRequest> LoopbackSite::update_requests() const {
    std::vector<LoggedRequest> road;
    // requests() returns a fresh vector, so its entries can be moved out.
    for (auto& request : requests())
        if (request.path.starts_with("/update/")) road.push_back(std::move(request));
    return road;
}

std::unique_ptr<ChildProcess> LoopbackSite::start_program(const std::string& display, const ProgramEnvironment& extra) {
    return start_command(display, {program_.string()}, extra);
}

std::unique_ptr<ChildProcess> LoopbackSite::start_command(const std::string& display,
                                                          const std::vector<std::string>& command,
                                                          const ProgramEnvironment& extra) {
    auto environment = program_environment(home_, display);
    // Extra values override defaults of the same name; extra unset names are appended.
    for (const auto& [name, value] : extra.set) environment.set[name] = value;
    environment.unset.insert(environment.unset.end(), extra.unset.begin(), extra.unset.end());
    // The paths travel as arguments, never inside the script text.
    std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "--propagation", "private",
                                  "/bin/sh",          "-c",      "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                  "sh",               bundle_.string(), VELMORA_SYSTEM_CA_BUNDLE};
    // unshare gives the shell a private mount namespace, so no other process sees the bind mount;
    // in the script $1 is the bundle and $2 the system path, shift 2 leaves only the command, and
    // exec replaces the shell with it.
    argv.insert(argv.end(), command.begin(), command.end());
    // home_ doubles as the output folder, so stdout.txt and stderr.txt land in the program's home.
    return std::make_unique<ChildProcess>(argv, environment, home_);
}

// ---------------------------------------------------------------------------------------------

struct MapWatch::Connection {
    Display* display = nullptr;
    ~Connection() {
        // The connection owns the display and closes it once, when it is destroyed.
        if (display) XCloseDisplay(display);
    }
};

MapWatch::MapWatch(const std::string& display) : connection_(std::make_unique<Connection>()) {
    ignore_x_errors();
    connection_->display = XOpenDisplay(display.c_str());
    if (!connection_->display) throw std::runtime_error("cannot open display " + display);
    // SubstructureNotifyMask on the root reports maps of its direct children, which are the
    // top-level windows.
    XSelectInput(connection_->display, DefaultRootWindow(connection_->display), SubstructureNotifyMask);
    // XSync makes the selection take effect before the constructor returns, so no map after that
    // point is missed.
    XSync(connection_->display, False);
}

MapWatch::~MapWatch() = default;

std::optional<MapWatch::Mapped> MapWatch::wait_for(const std::string& title, std::chrono::milliseconds timeout) {
    Display* display = connection_->display;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            // The time is taken as the event is read, before the title lookup's round trip to the
            // server.
            const auto at = std::chrono::system_clock::now();
            // Windows with other titles are consumed and dropped; a later call will not see them.
            if (window_title(display, event.xmap.window) == title) return Mapped{event.xmap.window, at};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // poll wakes when events arrive, or after at most 100 ms, so the deadline is checked often
        // even with no traffic.
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

double epoch_seconds(std::chrono::system_clock::time_point at) {
    // Fractional seconds: a point 1.5 s after the epoch gives 1.5.
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace velmora::testing
