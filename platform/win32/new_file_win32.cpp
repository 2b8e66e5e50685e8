/*
 * Creates a file that must not exist yet and owns its handle until close(). A write failure, or
 * destruction without a successful close(), closes the handle and deletes the file, so only a
 * NewFile that was closed leaves a file behind. handle_ holds closed once the handle is given up,
 * which makes discard() and the destructor do nothing.
 */
#include "platform/os/new_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

constexpr std::intptr_t closed = -1;

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::unexpected<Error> file_error(const std::filesystem::path& path, DWORD code) {
    const std::string text = system_error_text(static_cast<int>(code));
    return fail(text, to_utf8(path.native()) + ": " + text);
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
    // CREATE_NEW fails if the path exists, and share mode 0 keeps others from opening the file
    // while it is held.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file_error(path, ::GetLastError());
    return NewFile(path, reinterpret_cast<std::intptr_t>(file));
}

// The source is left holding closed, so its destructor neither closes nor deletes.
NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, closed)) {}

NewFile::~NewFile() { discard(); }

void NewFile::discard() noexcept {
    if (handle_ == closed) return;
    ::CloseHandle(handle_of(handle_));
    handle_ = closed;
    ::DeleteFileW(path_.c_str());
}

Result<void> NewFile::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so data goes out in pieces of at most 1 GiB, and the span
        // advances by what was actually written.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD done = 0;
        if (!::WriteFile(handle_of(handle_), bytes.data(), chunk, &done, nullptr)) {
            const DWORD code = ::GetLastError();
            discard();
            return file_error(path_, code);
        }
        bytes = bytes.subspan(done);
    }
    return {};
}

Result<void> NewFile::close() {
    // Calling close() after a discard or a failed write reports an invalid handle.
    if (handle_ == closed) return file_error(path_, ERROR_INVALID_HANDLE);
    const HANDLE file = handle_of(std::exchange(handle_, closed));
    // A failed close also deletes the file.
    if (!::CloseHandle(file)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(path_.c_str());
        return file_error(path_, code);
    }
    return {};
}

}  // namespace velmora::os
