// Starting a program through the shell, and ending the process without clean-up.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

inline constexpr int show_normal_window = 5;  // SW_SHOW

// Windows: ShellExecuteW(no parent, verb, program, parameters, no working folder, show).
// POSIX: posix_spawn of `program` with `parameters` split by the Windows command-line
// rules; a file of ours gets its owner's run bit first. Returns once the program has
// started; on failure the error carries the system's text.
Result<void> shell_execute(const std::filesystem::path& program, NativeStringView parameters,
                           NativeStringView verb, int show);

// _exit / ExitProcess: no destructors, no atexit handlers, no stream flushes.
[[noreturn]] void end_process_now(int status) noexcept;

}  // namespace velmora::os
