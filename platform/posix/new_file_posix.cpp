/*
 * Creates the file with O_EXCL and unlinks it again if a write fails, if close fails, or if the
 * object is destroyed while still open. The descriptor is kept in handle_. discard and close both
 * set it to -1, so later calls treat the file as closed.
 */
#include "platform/os/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/last_error.hpp"

namespace velmora::os {

namespace {

std::unexpected<Error> file_error(const std::filesystem::path& path, int code) {
    const std::string text = system_error_text(code);
    return fail(text, path.string() + ": " + text);
}

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
    // With O_CREAT, O_EXCL makes open fail with EEXIST when anything is at path, even a dangling
    // symlink; the umask narrows 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return file_error(path, errno);
    return NewFile(path, fd);
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

NewFile::~NewFile() { discard(); }

void NewFile::discard() noexcept {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    ::unlink(path_.c_str());
}

Result<void> NewFile::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (done < 0) {
            // An interrupted write stored nothing, so the same bytes are tried again.
            if (errno == EINTR) continue;
            const int code = errno;
            discard();
            return file_error(path_, code);
        }
        // A short write is continued: if 4 of 10 bytes are written, the next pass writes the other
        // 6.
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return {};
}

Result<void> NewFile::close() {
    // Closing twice, or closing after a failed write has discarded the file, reports EBADF.
    if (handle_ < 0) return file_error(path_, EBADF);
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    // close() may report a delayed write error (NFS, quota); the file is then incomplete.
    if (::close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        ::unlink(path_.c_str());
        return file_error(path_, code);
    }
    return {};
}

}  // namespace velmora::os
