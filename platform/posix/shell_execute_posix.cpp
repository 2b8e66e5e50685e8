#include "platform/os/shell_execute.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/command_line.hpp"
#include "platform/os/last_error.hpp"

extern char** environ;

namespace velmora::os {

namespace {

// Opening an installer on Windows needs no permission bit; a file we wrote ourselves
// lacks the run bit here, so the stand-in grants its owner that one bit.
void allow_owner_to_run(const std::filesystem::path& program) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IXUSR) != 0) return;
    ::chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR);
}

}  // namespace

Result<void> shell_execute(const std::filesystem::path& program, NativeStringView parameters,
                           NativeStringView /*verb*/, int /*show*/) {
    allow_owner_to_run(program);

    std::vector<std::string> args = split_command_line(parameters);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A bare name is looked up on PATH, as the shell does for "msiexec.exe".
    pid_t child = 0;
    const int code = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (code != 0) {
        const std::string text = system_error_text(code);
        return fail(text, "starting " + program.string() + ": " + text);
    }
    return {};
}

void end_process_now(int status) noexcept { ::_exit(status); }

}  // namespace velmora::os
