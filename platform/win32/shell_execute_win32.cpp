/*
 * Runs a program through the Windows shell with a verb, parameters and a show mode, and turns the
 * shell's answer into a Result whose error names the program. It also ends the whole process at
 * once with a given status.
 */
#include "platform/os/shell_execute.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

Result<void> shell_execute(const std::filesystem::path& program, NativeStringView parameters,
                           NativeStringView verb, int show) {
    const std::wstring program_text = program.native();
    const std::wstring parameter_text(parameters);
    const std::wstring verb_text(verb);
    const HINSTANCE result = ::ShellExecuteW(nullptr, verb_text.c_str(), program_text.c_str(),
                                             parameter_text.c_str(), nullptr, show);
    // ShellExecuteW returns a value above 32 on success; 32 or less is an error, so the message
    // comes from the thread's last error.
    if (reinterpret_cast<std::intptr_t>(result) > 32) return {};
    const std::string text = last_error_text();
    return fail(text, "ShellExecuteW " + to_utf8(program.native()) + ": " + text);
}

// The int status is cast to UINT, so -1 becomes exit code 4294967295.
void end_process_now(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace velmora::os
