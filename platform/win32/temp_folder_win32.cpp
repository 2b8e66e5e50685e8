/*
 * Finds the user's temporary folder, and creates a folder while telling apart one made now, one
 * already there, and a failure.
 */
#include "platform/os/temp_folder.hpp"

#include <windows.h>

#include <string>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

std::filesystem::path temp_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // When the buffer is too small, GetTempPathW returns the size it needs (terminator included),
    // so a second call with that size fits.
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    // On success the count leaves out the terminator, so this trims the trailing nulls; a failed
    // call returns 0 and gives an empty path.
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

Result<bool> create_private_folder(const std::filesystem::path& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    const DWORD code = ::GetLastError();
    // An existing folder is not an error: false tells the caller it was already there.
    if (code == ERROR_ALREADY_EXISTS) return false;
    const std::string text = system_error_text(static_cast<int>(code));
    return fail(text, "CreateDirectoryW " + to_utf8(path.native()) + ": " + text);
}

}  // namespace velmora::os
