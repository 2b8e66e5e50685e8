// The running process: its program file, its command line as recorded at start, its
// standard error stream and its end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::os {

// The path of the running program file; the error is the system's.
Result<std::filesystem::path> current_exe();

// The command-line arguments as the process received them, the first naming the program.
const std::vector<std::string>& recorded_args();

// Writes a whole text to the standard error stream, unbuffered.
void print_stderr(std::string_view text) noexcept;

// Ends the process with `status`; standard streams are flushed first.
[[noreturn]] void exit_process(int status) noexcept;

}  // namespace velmora::os
