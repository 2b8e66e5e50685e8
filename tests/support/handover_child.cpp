/*
 * Lets a test run code that may end its process inside a forked child, collecting any failure text
 * the code returns through a pipe, and reads back the argv the recorder script stored.
 */
#include "tests/support/handover_child.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace velmora::testing {

namespace fs = std::filesystem;

const std::string recorder_script =
    "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$VELMORA_RECORD_FILE.part\" && "
    "mv \"$VELMORA_RECORD_FILE.part\" \"$VELMORA_RECORD_FILE\"\n";

ChildOutcome run_in_child(const std::function<std::string()>& body) {
    int fds[2];
    // Without a pipe, the outcome is the default: status -1 and no message.
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string message = body();
        // A body that returns has failed: its text goes to the parent, and the child ends with 1
        // through _exit, which runs no exit handlers of the forked copy.
        [[maybe_unused]] const ssize_t written = ::write(fds[1], message.data(), message.size());
        ::_exit(1);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    // The parent drains the pipe before waitpid, so a long message cannot block the child; read
    // reaches end of file once the child's write end closes at exit.
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) outcome.message.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal keeps status -1.
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

std::vector<std::string> wait_for_record(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Each NUL ends one argument, so "/x/setup\0--quiet\0" gives two strings; a missing file gives
    // none.
    std::vector<std::string> argv;
    std::ifstream in(file, std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) argv.push_back(arg);
    return argv;
}

}  // namespace velmora::testing
