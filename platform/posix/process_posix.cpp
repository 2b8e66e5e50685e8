/*
 * Captures argv before main through an .init_array entry and keeps it in a function-local static.
 * Also gives the executable path from /proc, writes to stderr without buffering, and exits after
 * flushing streams.
 */
#include "platform/os/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/os/last_error.hpp"

namespace velmora::os {

namespace {

std::vector<std::string>& args_storage() {
    // Being function-local, it is built on first use, even if record_args runs before other static
    // constructors.
    static std::vector<std::string> args;
    return args;
}

// glibc hands argc and argv to .init_array functions, so the command line is recorded
// before main without the entry point passing it on.
void record_args(int argc, char** argv, char**) {
    auto& args = args_storage();
    args.clear();
    // Stops at the first null entry, even if argc counts more.
    for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
}

[[gnu::section(".init_array"), gnu::used]] void (*const record_args_at_start)(int, char**, char**) = &record_args;

}  // namespace

Result<std::filesystem::path> current_exe() {
    std::error_code error;
    // On Linux this link resolves to the file of the running program.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error(error.value()));
    return path;
}

const std::vector<std::string>& recorded_args() { return args_storage(); }

void print_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            // Retries only after an interruption; any other error drops the rest of the text.
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void exit_process(int status) noexcept {
    // A null argument flushes every output stream, because _Exit skips the flush that exit does.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace velmora::os
