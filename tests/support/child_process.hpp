// Starting a program under test with its own environment, its output kept in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct ProgramEnvironment {
    // Variables set for the child (over the test's own environment) ...
    std::map<std::string, std::string> set;
    // ... and variables removed from it.
    std::vector<std::string> unset;
};

// What the real program needs to run under test: `display` (":N", or empty for none), private
// user folders under `home`, and no session bus, so that nothing is started on its behalf that
// outlives the test (a bus would be launched through X11 and keep running).
ProgramEnvironment program_environment(const std::filesystem::path& home, const std::string& display);

// Starts argv[0] with `envp`, stdin from /dev/null and stdout and stderr into new files; the
// child is killed when the calling thread ends, so a test that dies leaves nothing running.
pid_t spawn_tied(char* const* argv, char* const* envp, const char* out, const char* err, bool ownGroup);

class ChildProcess {
public:
    // Starts `argv` with stdout and stderr written to files in `folder`; stdin is /dev/null.
    // The child gets its own process group.
    ChildProcess(const std::vector<std::string>& argv, const ProgramEnvironment& environment,
                 const std::filesystem::path& folder);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the child if it still runs.
    ~ChildProcess();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status once the child ended (128 + signal number for a signal), or nothing when
    // it still runs after `timeout`.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    bool running();
    // Whether any process of the child's group (the child and what it started) is left.
    bool group_alive() const;
    void kill();

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
};

// A private folder under $TMPDIR (or /tmp), removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "velmora-test");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace velmora::testing
