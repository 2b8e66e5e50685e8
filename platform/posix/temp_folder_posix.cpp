/*
 * Uses TMPDIR or /tmp, and creates folders with mkdir mode 0700 (narrowed by the umask), telling
 * "already exists" apart from other failures.
 */
#include "platform/os/temp_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/last_error.hpp"

namespace velmora::os {

std::filesystem::path temp_folder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

Result<bool> create_private_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    if (errno == EEXIST) return false;
    return fail(last_error_text(), "mkdir " + path.string() + ": " + last_error_text());
}

}  // namespace velmora::os
