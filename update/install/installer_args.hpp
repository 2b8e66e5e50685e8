// Program file and argument lists that make an NSIS or MSI installer update the
// application and start it again, with the quoting that carries forwarded arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/native_text.hpp"
#include "update/settings/install_mode.hpp"

namespace velmora::update {

// Quoted when empty or holding a space, tab or "/"; backslashes before a quote and
// before the closing quote are doubled, as the Windows argument parser expects.
os::NativeString escape_nsis_arg(std::string_view arg);

// One argument as it sits inside the quoted LAUNCHAPPARGS property value.
os::NativeString escape_msi_arg(std::string_view arg);

// The path in double quotes, nothing escaped.
os::NativeString quote_msi_path(const std::filesystem::path& path);

// One space between neighbours, nothing else added.
os::NativeString join_args(std::span<const os::NativeString> args);

std::vector<os::NativeString> nsis_installer_args(InstallMode mode, bool relaunch,
                                                  std::span<const std::string> forwardedArgs,
                                                  std::span<const std::string> installerArgs);

std::vector<os::NativeString> msi_installer_args(InstallMode mode, bool relaunch, const std::filesystem::path& package,
                                                 std::span<const std::string> forwardedArgs,
                                                 std::span<const std::string> installerArgs);

// `systemRoot` followed by "\System32\msiexec.exe", or "msiexec.exe" without one.
std::filesystem::path msiexec_program(const std::optional<std::string>& systemRoot);

}  // namespace velmora::update
