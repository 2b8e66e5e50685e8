// Unpacking a release delivered as a zip archive of stored entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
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

    // The names of the files that land in the destination itself, not in a sub-folder.
    std::vector<std::string_view> top_level_files() const;

private:
    friend Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive);
    friend Result<void> write_zip_extraction(const ZipExtraction& extraction, const std::filesystem::path& folder);
    struct Planned {
        std::string name;              // UTF-8, as the reader gave it
        std::filesystem::path target;  // relative to the destination
        bool folder;
    };
    ZipExtraction(std::unique_ptr<ZipReader> reader, std::vector<Planned> plan) noexcept;
    std::unique_ptr<ZipReader> reader_;
    std::vector<Planned> plan_;
};

// Checks the whole archive, and refuses: a compressed or encrypted entry; one whose name
// zip_entry_path refuses; one that is neither a regular file nor a folder by its external
// attributes (a symbolic link, a device, a FIFO, a socket, a reparse point), or whose
// attributes call it a folder while its name does not, or the other way round; two entries
// whose names are one file on Windows (windows_name_fold), or a file that is also a folder,
// named ("a/") or implied ("a/b"), of another entry; entries that overlap.
Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive);

// Writes every entry into `folder`, creating sub-folders as needed. A failure part-way
// leaves what was written so far; the caller owns the folder.
Result<void> write_zip_extraction(const ZipExtraction& extraction, const std::filesystem::path& folder);

// Both in one: nothing is written unless the whole archive passed the checks.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

// The entry name as a path inside the destination: refuses names that are empty,
// absolute, carry a drive letter, a backslash or NUL, climb out with "..", or hold a
// component that Windows reads as something else (windows_reads_differently).
Result<std::filesystem::path> zip_entry_path(std::string_view name);

}  // namespace velmora::update
