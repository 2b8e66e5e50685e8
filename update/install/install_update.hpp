// The installer hand-over: a verified release is written to a fresh temporary folder
// as an NSIS or MSI installer and started through the shell with the arguments that
// update the application and start it again; then the process ends with status 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "platform/os/native_text.hpp"
#include "update/check/update_descriptor.hpp"

namespace velmora::update {

enum class ReleaseFormat : unsigned char { zip, nsis, msi };
enum class InstallerFormat : unsigned char { nsis, msi };

// By the first bytes: zip signatures first, then "MZ", then the compound-file signature.
std::optional<ReleaseFormat> recognise_release_format(std::span<const std::uint8_t> bytes);

// appName-version-updater-XXXXXX in the system temporary folder, created new; it stays.
Result<std::filesystem::path> make_update_temp_dir(const UpdateDescriptor& descriptor);

// appName-version-installer + extension (".exe" or ".msi") in a new temporary folder.
// A failed write removes the file; the folder stays.
Result<std::filesystem::path> write_installer_file(const UpdateDescriptor& descriptor,
                                                   std::span<const std::uint8_t> bytes, std::string_view extension);

struct InstallerFile {
    InstallerFormat format;
    std::filesystem::path path;
};

// The first top-level entry, in the order the system lists the folder, whose extension
// is exactly "exe" or "msi".
Result<InstallerFile> find_installer_in_folder(const std::filesystem::path& folder);

// Recognises the bytes and puts the installer on disk, unpacking a zip archive.
Result<InstallerFile> write_release_installer(const UpdateDescriptor& descriptor, std::span<const std::uint8_t> bytes);

struct InstallerHandover {
    std::filesystem::path programFile;
    os::NativeString parameters;
    os::NativeString verb;
    int showCommand = 0;
};

// Program file and parameters for the installer, in the descriptor's install mode.
// MSI reads SYSTEMROOT to find msiexec.
InstallerHandover prepare_installer_handover(const UpdateDescriptor& descriptor, const InstallerFile& installer);

// Returns only on failure: after a successful start the process ends with status 0.
Result<void> install_update(const UpdateDescriptor& descriptor, std::span<const std::uint8_t> bytes);

}  // namespace velmora::update
