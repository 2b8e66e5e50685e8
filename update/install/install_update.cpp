/*
 * Turns verified release bytes into an installer on disk and starts it. The format is chosen by
 * the leading bytes. An NSIS or MSI release is written as one file in a new randomly named folder.
 * A zip archive is planned whole and checked for a top-level installer, then extracted, and the
 * installer is found again on disk. prepare_installer_handover builds the shell command for that
 * installer kind, and install_update runs these steps in order, starts the installer and ends the
 * process.
 */
#include "update/install/install_update.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <system_error>

#include "platform/os/new_file.hpp"
#include "platform/os/random.hpp"
#include "platform/os/shell_execute.hpp"
#include "platform/os/temp_folder.hpp"
#include "update/install/installer_args.hpp"
#include "update/install/zip_extract.hpp"

namespace velmora::update {

namespace {

// A span shorter than the prefix never matches, so empty or short input falls through to no
// format.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(os::to_native(text)); }

// Six characters of A-Z a-z 0-9, without modulo bias.
Result<std::string> random_suffix() {
    // 62 characters, so the 4 * 62 = 248 byte values below the cut map four to each character.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    // When a pool of 16 bytes leaves fewer than six characters, another pool is drawn.
    while (suffix.size() < 6) {
        std::array<std::byte, 16> pool;
        TRY(os::fill_random(pool));
        for (const std::byte b : pool) {
            const auto value = std::to_integer<unsigned>(b);
            // Bytes 248 to 255 are dropped, since keeping them would favour the first eight
            // characters; 200 gives 200 % 62 = 14, 'O', while 250 is skipped.
            if (value >= 4 * alphabet.size()) continue;
            suffix.push_back(alphabet[value % alphabet.size()]);
            if (suffix.size() == 6) break;
        }
    }
    return suffix;
}

}  // namespace

std::optional<ReleaseFormat> recognise_release_format(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) || starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
        starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) || starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
        return ReleaseFormat::zip;
    }
    if (starts_with(bytes, {0x4D, 0x5A})) return ReleaseFormat::nsis;
    if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return ReleaseFormat::msi;
    return std::nullopt;
}

Result<std::filesystem::path> make_update_temp_dir(const InstallRequest& request) {
    const std::filesystem::path& base = request.folders.temp;
    // For appName "App" and version "1.2", names look like App-1.2-updater-Xk3p9Q.
    const std::string prefix = request.appName + "-" + request.version + "-updater-";
    // Another name is drawn while one exists; the bound only keeps a broken random
    // source from spinning forever.
    for (int attempt = 0; attempt < 1024; ++attempt) {
        const std::filesystem::path folder = base / utf8_path(prefix + TRY(random_suffix()));
        // A false result means the name is taken, so another suffix is tried; an error from
        // creating the folder or from the random source ends the search through TRY.
        if (TRY(os::create_private_folder(folder))) return folder;
    }
    // Reached only after 1024 taken names in a row.
    return fail("File exists", "no free name for " + prefix + "XXXXXX in " + os::to_utf8(base.native()));
}

Result<std::filesystem::path> write_installer_file(const InstallRequest& request,
                                                   std::span<const std::uint8_t> bytes, std::string_view extension) {
    // Each installer gets a fresh folder of its own, so the file name inside needs no suffix.
    const std::filesystem::path folder = TRY(make_update_temp_dir(request));
    const std::filesystem::path file =
        folder / utf8_path(request.appName + "-" + request.version + "-installer" + std::string(extension));
    TRY(os::write_new_file(file, std::as_bytes(bytes)));
    return file;
}

std::optional<InstallerFormat> installer_format_of(std::string_view name) {
    // The last dot counts: "app.tar.exe" gives "exe", while "setup.EXE" and a name ending in a dot
    // give none, as the comparison is exact.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (extension == "exe") return InstallerFormat::nsis;
    if (extension == "msi") return InstallerFormat::msi;
    return std::nullopt;
}

Result<InstallerFile> find_installer_in_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // increment(error) keeps a listing failure as an error code, which ends the loop and is
    // reported below, as is a folder that cannot be opened.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A folder named like an installer is none: only a regular file is.
        const bool regular = it->is_regular_file(error);
        if (error) break;
        if (!regular) continue;
        // Only the file name is tested, and directory_iterator does not descend, so nested
        // installers are never found.
        if (const auto format = installer_format_of(os::to_utf8(it->path().filename().native())))
            return InstallerFile{*format, it->path()};
    }
    if (error) return fail(error.message());
    return fail("binary for the current target not found in the archive");
}

Result<InstallerFile> write_release_installer(const InstallRequest& request, std::span<const std::uint8_t> bytes) {
    const std::optional<ReleaseFormat> format = recognise_release_format(bytes);
    // An empty release or one matching no signature stops here, before anything is written.
    if (!format) return fail("invalid updater binary format");
    switch (*format) {
        case ReleaseFormat::nsis: return InstallerFile{InstallerFormat::nsis, TRY(write_installer_file(request, bytes, ".exe"))};
        case ReleaseFormat::msi: return InstallerFile{InstallerFormat::msi, TRY(write_installer_file(request, bytes, ".msi"))};
        // Only the zip case leaves the switch; the other two return at once.
        case ReleaseFormat::zip: break;
    }
    // The whole archive is judged before its folder is made, the installer's presence too.
    const ZipExtraction extraction = TRY(plan_zip_extraction(bytes));
    // A zip holding, say, only app.dll at the top is refused before any folder exists.
    if (std::ranges::none_of(extraction.top_level_files(), [](std::string_view name) { return installer_format_of(name).has_value(); }))
        return fail("binary for the current target not found in the archive");
    const std::filesystem::path folder = TRY(make_update_temp_dir(request));
    const auto written = write_zip_extraction(extraction, folder);
    // An extraction failure becomes the result's error, so the one cleanup below covers both it
    // and a failed search.
    auto installer = written ? find_installer_in_folder(folder) : fail(written.error());
    if (!installer) {
        // Nothing is handed over: the folder made for it goes, with all that was written there.
        std::error_code ignored;
        // Removal errors are ignored, so the caller sees the extraction or search error.
        std::filesystem::remove_all(folder, ignored);
    }
    return installer;
}

InstallerHandover prepare_installer_handover(const InstallRequest& request, const InstallerFile& installer) {
    InstallerHandover handover;
    handover.verb = os::to_native("open");
    handover.showCommand = os::show_normal_window;
    // An NSIS installer is started itself with its switches; an MSI package is passed to msiexec
    // as an argument.
    if (installer.format == InstallerFormat::nsis) {
        handover.programFile = installer.path;
        handover.parameters =
            join_args(nsis_installer_args(request.mode, request.relaunch, request.forwardedArgs, request.installerArgs));
    } else {
        handover.programFile = msiexec_program(request.folders.systemRoot);
        handover.parameters =
            join_args(msi_installer_args(request.mode, request.relaunch, installer.path, request.forwardedArgs,
                                         request.installerArgs));
    }
    return handover;
}

Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> bytes) {
    const InstallerFile installer = TRY(write_release_installer(request, bytes));
    // Runs only once the installer is on disk and just before the shell start; a null pointer or
    // empty function is skipped.
    if (request.beforeExit && *request.beforeExit) (*request.beforeExit)();
    const InstallerHandover handover = prepare_installer_handover(request, installer);
    // A failed start returns here with its error, and the process goes on running.
    TRY(os::shell_execute(handover.programFile, handover.parameters, handover.verb, handover.showCommand));
    // The installer is about to replace our files: nothing of ours may run any more.
    os::end_process_now(0);
}

}  // namespace velmora::update
