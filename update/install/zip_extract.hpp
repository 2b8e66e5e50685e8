// Unpacking a release delivered as a zip archive of stored entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::update {

class ZipReader;

// An archive whose directory, layout and every entry have been checked: nothing in it
// can fail before its bytes are written. It borrows the archive's bytes.
class ZipExtraction {
public:
    ZipExtraction(ZipExtraction&&) noexcept;
    ~ZipExtraction();

private:
    friend Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive);
    friend Result<void> write_zip_extraction(const ZipExtraction& extraction, const std::filesystem::path& folder);
    struct Planned {
        std::filesystem::path target;  // relative to the destination
        bool folder;
    };
    ZipExtraction(std::unique_ptr<ZipReader> reader, std::vector<Planned> plan) noexcept;
    std::unique_ptr<ZipReader> reader_;
    std::vector<Planned> plan_;
};

// Checks the whole archive: a compressed or encrypted entry, one whose name would
// place it outside the destination, or entries that overlap fail here.
Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive);

// Writes every entry into `folder`, creating sub-folders as needed.
Result<void> write_zip_extraction(const ZipExtraction& extraction, const std::filesystem::path& folder);

// Both in one: nothing is written unless the whole archive passed the checks.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

// The entry name as a path inside the destination: refuses names that are empty,
// absolute, carry a drive letter, a backslash or NUL, or climb out with "..".
Result<std::filesystem::path> zip_entry_path(std::string_view name);

}  // namespace velmora::update
