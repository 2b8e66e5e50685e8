// The user's folder for temporary files, and private folders inside it.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace velmora::os {

// $TMPDIR (or /tmp) on POSIX; GetTempPathW on Windows.
std::filesystem::path temp_folder();

// Creates `path` only if nothing exists there (mode 0700 on POSIX). False when something
// already does, so the caller can pick another name; an error for any other failure.
Result<bool> create_private_folder(const std::filesystem::path& path);

}  // namespace velmora::os
