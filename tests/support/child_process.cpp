/*
 * Starts test programs as children with a chosen environment, stdin from /dev/null and stdout and
 * stderr in files, then waits for them, kills them and reads their output. The ChildProcess
 * constructor builds argv and the environment block and hands them to spawn_tied, which forks and
 * execs. wait_for polls waitpid and caches the decoded status, and running, kill and the
 * destructor all go through it. Because the child leads its own process group, the negative pid
 * reaches the child and everything it started.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmora::testing {

pid_t spawn_tied(char* const* argv, char* const* envp, const char* out, const char* err, bool ownGroup) {
    // Taken before the fork so that the child can tell whether its parent is still the process it
    // was tied to.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here on: the test may have threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and prctl, when no death signal would ever come; the
    // child has then been reparented, getppid differs, and it exits.
    if (::getppid() != parent) ::_exit(127);
    // Makes the child a group leader whose group id equals its pid, which ChildProcess relies on
    // when it signals -pid.
    if (ownGroup) ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 127 stands for any setup failure, the same as a failed execve.
    if (in < 0 || o < 0 || e < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

namespace {

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // A child killed by SIGKILL (9) gives 128 + 9 = 137, the shell's convention; -1 covers any
    // other state, such as a stopped child.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProgramEnvironment program_environment(const std::filesystem::path& home, const std::string& display) {
    const auto run = home / "run";
    std::filesystem::create_directories(run);
    // Only the owner may enter the runtime folder, as XDG_RUNTIME_DIR requires.
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    ProgramEnvironment env;
    env.set = {{"HOME", home.string()},
               {"XDG_DATA_HOME", (home / "data").string()},
               {"XDG_CACHE_HOME", (home / "cache").string()},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"XDG_RUNTIME_DIR", run.string()},
               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (run / "no-session-bus").string()},
               {"GDK_BACKEND", "x11"},
               {"NO_AT_BRIDGE", "1"}};
    // DISPLAY is listed for removal and, when given, set again: the ChildProcess constructor drops
    // every inherited name in either list before adding the set ones, so the test's own DISPLAY
    // never leaks through.
    env.unset = {"WAYLAND_DISPLAY", "DISPLAY", "DBUS_SYSTEM_BUS_ADDRESS"};
    if (!display.empty()) env.set["DISPLAY"] = display;
    return env;
}

TempFolder::TempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place and
    // creates the folder.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProgramEnvironment& environment,
                           const std::filesystem::path& folder)
    : outPath_(folder / "stdout.txt"), errPath_(folder / "stderr.txt") {
    // Names to drop from the inherited environment: those unset and also those about to be set, so
    // no variable appears twice.
    std::set<std::string> removed(environment.unset.begin(), environment.unset.end());
    for (const auto& [name, value] : environment.set) removed.insert(name);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // The name is everything before the first '='; an entry without one is compared whole.
        if (!removed.contains(std::string(text.substr(0, text.find('='))))) env.emplace_back(text);
    }
    for (const auto& [name, value] : environment.set) env.push_back(name + "=" + value);

    std::vector<char*> args;
    // These pointers point into argv and env, which must stay alive until spawn_tied returns;
    // after the fork the child has its own copy.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_ = spawn_tied(args.data(), envp.data(), outPath_.c_str(), errPath_.c_str(), true);
}

ChildProcess::~ChildProcess() {
    kill();
    // kill() reaps only the child; grandchildren still in its group are signalled here, even after
    // the child itself has exited.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // whatever the program left in its group
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    // A reaped pid cannot be waited for again, so the cached status answers every later call.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        // WNOHANG with a 20 ms sleep turns the wait into polling; a zero timeout checks exactly
        // once.
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = decode_status(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ChildProcess::running() { return pid_ > 0 && !wait_for(std::chrono::milliseconds(0)); }

// Signal 0 only probes; EPERM means a process of the group exists but may not be signalled.
bool ChildProcess::group_alive() const { return pid_ > 0 && (::kill(-pid_, 0) == 0 || errno == EPERM); }

void ChildProcess::kill() {
    if (!running()) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Reaps the child so that its status is cached and no zombie remains.
    wait_for(std::chrono::seconds(10));
}

std::string ChildProcess::out() const { return read_file(outPath_); }
std::string ChildProcess::err() const { return read_file(errPath_); }

}  // namespace velmora::testing
