// The user's known folders, as the shell resolves them.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora::win32 {

// The user's LocalAppData folder; none where the shell cannot resolve it.
std::optional<std::filesystem::path> local_app_data();

}  // namespace velmora::win32
