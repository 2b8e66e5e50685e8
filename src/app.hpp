// The program's start: assembling the application on the window-shell platform and running it.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/builder.hpp"

namespace velmora::app {

inline constexpr std::string_view context_thread_name = "velmora-context";
inline constexpr std::size_t context_thread_stack = std::size_t{8} * 1024 * 1024;

inline constexpr std::string_view thread_failure_text = "unable to create thread with 8MiB stack";
inline constexpr std::string_view context_failure_line =
    "the compiled-in application context failed during its creation\n";
inline constexpr std::string_view run_failure_text = "error while running the application";

// The set-up hook: starts the background update task and returns at once.
Result<void> on_setup(shell::ApplicationHandle& app);

// Builds the context on a thread of its own, builds the application with `setup` as its set-up
// hook and runs it; never returns. Every start-up failure ends the process with status 101.
[[noreturn]] void run_with_setup(shell::SetupHook setup);

// run_with_setup with on_setup.
[[noreturn]] void run();

// The process entry: calls run, nothing else.
[[noreturn]] void entry_point();

}  // namespace velmora::app
