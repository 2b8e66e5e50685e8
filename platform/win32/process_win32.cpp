/*
 * Process-level helpers for Windows: the executable's path, the command-line arguments in UTF-8,
 * direct writes to standard error, and ending the process.
 */
#include "platform/os/process.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

Result<std::filesystem::path> current_exe() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(os_error(static_cast<int>(::GetLastError())));
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040, …) until the path fits.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The command line is split by the system's own rules when first asked for.
const std::vector<std::string>& recorded_args() {
    // A function-local static is built once, on the first call. If splitting fails, the empty list
    // is kept for the rest of the run.
    static const std::vector<std::string> args = [] {
        std::vector<std::string> result;
        int count = 0;
        wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        if (!argv) return result;
        for (int i = 0; i < count; ++i) result.push_back(to_utf8(argv[i]));
        ::LocalFree(argv);
        return result;
    }();
    return args;
}

void print_stderr(std::string_view text) noexcept {
    HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        DWORD written = 0;
        // Writes go out in pieces of at most 64 KiB; an error or a zero-byte write stops output
        // without reporting.
        const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
        if (!::WriteFile(stream, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

void exit_process(int status) noexcept {
    // Flushes every C output stream first, so buffered stdio output is written before the process
    // ends.
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace velmora::os
