// Helpers shared by the hand-over tests: private folders, files, listings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "platform/os/native_text.hpp"
#include "update/install/install_update.hpp"

namespace velmora::test {

// The UTF-8 text is converted to native form before a path is built from it, so non-ASCII names
// come out the same on Windows; path_utf8 goes the other way.
inline std::filesystem::path u8path(std::string_view utf8) { return std::filesystem::path(os::to_native(utf8)); }
inline std::string path_utf8(const std::filesystem::path& path) { return os::to_utf8(path.native()); }

// A hand-over of Velmora 1.0.1 into `temp`.
inline update::InstallRequest request_in(const std::filesystem::path& temp) {
    // Only the name, the version and the temp folder are set; every other field keeps its default.
    update::InstallRequest r;
    r.appName = "Velmora";
    r.version = "1.0.1";
    r.folders.temp = temp;
    return r;
}

// A fresh folder of this test's own, with a space in its name so that quoting shows.
class PrivateFolder {
public:
    // create_directory returns false when the directory already exists, so a clash with an
    // existing name draws a new number. Other failures throw. The spaces in the name test quoting.
    explicit PrivateFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::random_device random;
        do {
            path_ = base / u8path("velmora install " + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~PrivateFolder() {
        std::error_code ignored;
        // Errors are ignored so that the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are deleted because two owners would each remove the same tree.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector rather than an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Length comes from the string_view, so embedded NUL bytes are kept.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Names in `folder` in the order the system lists them (readdir, FindFirstFileW).
inline std::vector<std::string> system_listing(const std::filesystem::path& folder) {
    // The names come unsorted and without recursion, with "." and ".." left out. A folder that
    // cannot be opened gives an empty list.
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW data;
    const std::wstring pattern = folder.native() + L"\\*";
    HANDLE find = ::FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(os::to_utf8(name));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
#else
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
#endif
    return names;
}

// Everything below `folder`, as sorted relative UTF-8 paths with "/" separators.
inline std::vector<std::string> tree(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        out.push_back(os::to_utf8(entry.path().lexically_relative(folder).generic_string<os::NativeChar>()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velmora::test
