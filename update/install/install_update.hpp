// The installer hand-over: a verified release is written to a fresh temporary folder
// as an NSIS or MSI installer and started through the shell with the arguments that
// update the application and start it again; then the process ends with status 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/os/native_text.hpp"
#include "update/settings/install_mode.hpp"

namespace velmora::update {

// The places outside the program that the hand-over uses, read at the program's edge.
struct HandoverFolders {
    std::filesystem::path temp;             // the user's temporary folder
    std::optional<std::string> systemRoot;  // SYSTEMROOT, under which msiexec lives
};

// Everything the hand-over takes: what it needs of the offered release and the client, and
// where it writes and starts from.
struct InstallRequest {
    std::string appName;
    std::string version;  // the release's
    InstallMode mode = InstallMode::passive;
    bool relaunch = true;
    std::vector<std::string> forwardedArgs;  // the running program's arguments after its path
    std::vector<std::string> installerArgs;
    std::shared_ptr<const std::function<void()>> beforeExit;  // the platform's clean-up before exit
    HandoverFolders folders;
};

enum class ReleaseFormat : unsigned char { zip, nsis, msi };
enum class InstallerFormat : unsigned char { nsis, msi };

// By the first bytes: zip signatures first, then "MZ", then the compound-file signature.
std::optional<ReleaseFormat> recognise_release_format(std::span<const std::uint8_t> bytes);

// appName-version-updater-XXXXXX in the temporary folder, created new; it stays.
Result<std::filesystem::path> make_update_temp_dir(const InstallRequest& request);

// appName-version-installer + extension (".exe" or ".msi") in a new temporary folder.
// A failed write removes the file; the folder stays.
Result<std::filesystem::path> write_installer_file(const InstallRequest& request,
                                                   std::span<const std::uint8_t> bytes, std::string_view extension);

struct InstallerFile {
    InstallerFormat format;
    std::filesystem::path path;
};

// The installer kind that a file name's extension, the text after its last ".", names:
// exactly "exe" or "msi"; none for any other.
std::optional<InstallerFormat> installer_format_of(std::string_view name);

// The first top-level regular file, in the order the system lists the folder, whose
// extension names an installer.
Result<InstallerFile> find_installer_in_folder(const std::filesystem::path& folder);

// Recognises the bytes and puts the installer on disk, unpacking a zip archive. An archive
// is judged whole before its folder is made; should its writing still fail, the folder
// is removed again with what was written there.
Result<InstallerFile> write_release_installer(const InstallRequest& request, std::span<const std::uint8_t> bytes);

struct InstallerHandover {
    std::filesystem::path programFile;
    os::NativeString parameters;
    os::NativeString verb;
    int showCommand = 0;
};

// Program file and parameters for the installer, in the request's install mode.
InstallerHandover prepare_installer_handover(const InstallRequest& request, const InstallerFile& installer);

// Returns only on failure: after a successful start the process ends with status 0.
Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> bytes);

}  // namespace velmora::update
