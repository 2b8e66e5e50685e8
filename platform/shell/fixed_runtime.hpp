// The web engine's fixed-runtime folder: where a packaged engine sits beside the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "platform/config/bundle_settings.hpp"

namespace velmora::shell {

inline constexpr std::string_view fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// For a fixed-runtime install mode, the configured folder joined onto the program's folder
// (an absolute folder stays as it is); nothing for other modes, or when the program path or
// its folder is unknown.
std::optional<std::filesystem::path> fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                                          const Result<std::filesystem::path>& program);

// Sets a process environment variable; the error is the system's.
Result<void> set_env_var(std::string_view name, std::string_view value);

// The build step: sets the variable when the mode asks for it.
Result<void> apply_fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                        const Result<std::filesystem::path>& program);

}  // namespace velmora::shell
