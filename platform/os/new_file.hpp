// A file created new, never over an existing one; removed again unless it was
// written and closed in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "base/result.hpp"

namespace velmora::os {

class NewFile {
public:
    // Fails with the system's text when anything exists at `path`.
    static Result<NewFile> create(const std::filesystem::path& path);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    ~NewFile();

    Result<void> write(std::span<const std::byte> bytes);

    // Flushes and closes; a failure removes the file.
    Result<void> close();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    NewFile(std::filesystem::path path, std::intptr_t handle) noexcept : path_(std::move(path)), handle_(handle) {}
    void discard() noexcept;

    std::filesystem::path path_;
    std::intptr_t handle_;  // file descriptor or HANDLE; -1 once closed
};

// Creates `path` new, writes `bytes` and closes it; on any failure nothing is left at `path`.
inline Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    NewFile file = TRY(NewFile::create(path));
    TRY(file.write(bytes));
    return file.close();
}

}  // namespace velmora::os
