// Unpacking a release delivered as a zip archive of stored entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

// Extracts every entry into `folder`, creating sub-folders as needed. The whole
// directory is checked before anything is written: a compressed or encrypted entry, or
// one whose name would place it outside `folder`, fails the extraction.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

// The entry name as a path inside the destination: refuses names that are empty,
// absolute, carry a drive letter, a backslash or NUL, or climb out with "..".
Result<std::filesystem::path> zip_entry_path(std::string_view name);

}  // namespace velmora::update
