/*
 * Resolves LocalAppData through the shell and keeps it only on success with a non-empty path.
 */
#include "platform/win32/shell/known_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace velmora::win32 {

std::optional<std::filesystem::path> local_app_data() {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> folder;
    // The buffer is freed whether or not the call succeeded; freeing a null pointer does nothing.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) && path && *path)
        folder.emplace(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace velmora::win32
