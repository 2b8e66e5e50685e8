/*
 * Tests turning downloaded release bytes into an installer file inside a new private folder under
 * the request's temp folder. The format is recognised from the leading bytes: NSIS and MSI bytes
 * are written as one file, while a zip is extracted and the installer is picked from its entries.
 * Refusals are checked for leaving temp as it was, including failures found part way through
 * writing. Zip entry names are checked on their own, and prepare_installer_handover is checked for
 * turning the chosen installer into program, parameters and verb. Each ReleaseFiles test gets its
 * own PrivateFolder as temp through request_in, so emptiness checks on it are meaningful.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/os/new_file.hpp"
#include "test_support.hpp"
#include "update/install/install_update.hpp"
#include "update/install/zip_extract.hpp"
#include "zip_writer.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace velmora::update {
namespace {

using test::bytes_of;
using test::request_in;
using test::u8path;

// These eight leading bytes are recognised as MSI. The table below shows that a seven-byte prefix
// of them is not enough.
const std::string msi_magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// VELMORA_ZIP_CASES names the folder of prepared archives; the entry name goes through u8path so
// non-ASCII names also work on Windows.
std::filesystem::path zip_case(const char* name) { return u8path(VELMORA_ZIP_CASES) / u8path(name); }

class ReleaseFiles : public ::testing::Test {
protected:
    // Builds a fresh request on each call, always pointing into this test's own temp folder.
    InstallRequest request() const { return request_in(temp.path()); }

    test::PrivateFolder temp;
};

// The table shows the rules. A zip is recognised by "PK" followed by 03 04, 05 06 or 07 08 at the
// start, or by a local header after other bytes, as in "PK00PK\x03\x04". A truncated signature is
// rejected, "MZ" alone is enough for NSIS, and MSI needs all eight bytes.
TEST(ReleaseFormat, RecognisedByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        std::optional<ReleaseFormat> format;
    };
    const Case cases[] = {
        {std::string("PK\x03\x04", 4), ReleaseFormat::zip},
        {std::string("PK\x05\x06", 4), ReleaseFormat::zip},
        {std::string("PK\x07\x08rest", 8), ReleaseFormat::zip},
        {std::string("PK00PK\x03\x04", 8), ReleaseFormat::zip},
        {std::string("PK00PK\x03", 7), std::nullopt},
        {std::string("PK\x03", 3), std::nullopt},
        {"PKZZ", std::nullopt},
        {"MZ", ReleaseFormat::nsis},
        {"MZ\x90", ReleaseFormat::nsis},
        {"M", std::nullopt},
        {"", std::nullopt},
        {msi_magic, ReleaseFormat::msi},
        {msi_magic.substr(0, 7), std::nullopt},
        {"#!/bin/sh", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognise_release_format(bytes_of(c.bytes)), c.format) << testing::PrintToString(c.bytes);
    }
}

TEST_F(ReleaseFiles, UnknownBytesWriteNothing) {
    for (const std::string& bytes : {std::string(), std::string("PK\x01\x02", 4), std::string("hello")}) {
        // "PK\x01\x02" is not among the recognised signatures, so it fails like plain text.
        const auto result = write_release_installer(request(), bytes_of(bytes));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "invalid updater binary format");
    }
    // Nothing at all appears in temp, so the format is judged before any folder is made.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(ReleaseFiles, TempFolderIsNewAndPrivate) {
    const auto first = make_update_temp_dir(request());
    const auto second = make_update_temp_dir(request());
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    // Two calls give two different folders directly inside temp. The name joins appName, version
    // and six letters or digits.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), temp.path());
    const std::string name = test::path_utf8(first->filename());
    EXPECT_TRUE(std::regex_match(name, std::regex("Velmora-1\\.0\\.1-updater-[A-Za-z0-9]{6}"))) << name;
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    // The 07777 mask also takes in the setuid, setgid and sticky bits, so the folder must be
    // exactly owner-only.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif
}

TEST_F(ReleaseFiles, TempFolderFailsWithTheSystemText) {
    // A temp folder that does not exist makes the call fail, and the folder is not created on the
    // way.
    const auto result = make_update_temp_dir(request_in(temp.path() / u8path("missing")));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().text().empty());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / u8path("missing")));
}

TEST_F(ReleaseFiles, NsisAndMsiBytesBecomeOneInstallerFile) {
    // The NSIS bytes hold an embedded NUL, hence the explicit length of 11; each pair is written
    // into a new updater folder of its own.
    for (const auto& [bytes, format, extension] :
         {std::tuple{std::string("MZ\x90\0payload", 11), InstallerFormat::nsis, ".exe"},
          std::tuple{msi_magic + "payload", InstallerFormat::msi, ".msi"}}) {
        const auto installer = write_release_installer(request(), bytes_of(bytes));
        ASSERT_TRUE(installer) << installer.error().text();
        EXPECT_EQ(installer->format, format);
        EXPECT_EQ(test::path_utf8(installer->path.filename()), std::string("Velmora-1.0.1-installer") + extension);
        // The installer's grandparent is temp, so its folder sits directly inside temp, and the
        // listing shows that the folder holds that one file only.
        EXPECT_EQ(installer->path.parent_path().parent_path(), temp.path());
        EXPECT_EQ(test::read_bytes(installer->path), bytes_of(bytes));
        EXPECT_EQ(test::system_listing(installer->path.parent_path()).size(), 1u);
    }
}

TEST_F(ReleaseFiles, NewFileNeverOverwrites) {
    const auto path = temp.path() / u8path("existing");
    ASSERT_TRUE(os::write_new_file(path, std::as_bytes(std::span(std::string_view("old")))));
    // A second write to an existing path fails, and the first contents stay.
    const auto again = os::write_new_file(path, std::as_bytes(std::span(std::string_view("new"))));
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().text().empty());
    EXPECT_EQ(test::read_bytes(path), bytes_of("old"));
}

// both.zip holds setup.exe and setup.msi. The chosen installer is whichever of the two the system
// listing shows first, so the expected name is computed from system_listing rather than fixed. The
// format then follows that file's extension.
TEST_F(ReleaseFiles, ZipWithMsiAndExeUsesWhatTheSystemListsFirst) {
    const auto installer = write_release_installer(request(), test::read_bytes(zip_case("both.zip")));
    ASSERT_TRUE(installer) << installer.error().text();
    const auto folder = installer->path.parent_path();
    EXPECT_EQ(test::tree(folder), (std::vector<std::string>{"docs", "docs/readme.txt", "setup.exe", "setup.msi"}));
    std::string first;
    for (const std::string& name : test::system_listing(folder)) {
        if (name.ends_with(".exe") || name.ends_with(".msi")) {
            first = name;
            break;
        }
    }
    EXPECT_EQ(test::path_utf8(installer->path.filename()), first);
    EXPECT_EQ(installer->format, first.ends_with(".exe") ? InstallerFormat::nsis : InstallerFormat::msi);
    EXPECT_EQ(test::read_bytes(folder / u8path("docs/readme.txt")), bytes_of("read me"));
}

TEST_F(ReleaseFiles, ZipFailuresLeaveTheTemporaryFolderAsItWas) {
    struct Case {
        const char* archive;
        const char* error;  // a prefix of the error text
    };
    const Case cases[] = {
        {"capitals.zip", "binary for the current target not found in the archive"},
        {"nested.zip", "binary for the current target not found in the archive"},
        {"deflated.zip", "unsupported Zip archive: Compression method not supported"},
        {"encrypted.zip", "unsupported Zip archive: Encryption method not supported"},
        {"parent.zip", "invalid Zip archive: unsafe entry name \"../evil.exe\""},
        {"absolute.zip", "invalid Zip archive: unsafe entry name \"/tmp/velmora-evil.exe\""},
        {"drive.zip", "invalid Zip archive: unsafe entry name \"C:evil.exe\""},
        {"backslash.zip", "invalid Zip archive: unsafe entry name \"..\\evil.exe\""},
        {"truncated.zip", "invalid Zip archive: "},
        {"crc.zip", "invalid Zip archive: "},  // found as the entry is copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // A fresh folder nested in temp for each case, so that each refusal can be checked for
        // leaving it empty.
        test::PrivateFolder root(temp.path());
        // nested.zip holds its installer only as bin/setup.exe, which the last test extracts, yet
        // here it is refused as not found.
        const auto result = write_release_installer(request_in(root.path()), test::read_bytes(zip_case(c.archive)));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().text().starts_with(c.error)) << result.error().text();
        EXPECT_TRUE(std::filesystem::is_empty(root.path())) << testing::PrintToString(test::tree(root.path()));
    }
    // The archive with an absolute entry name must not have written its file outside the folder
    // either.
    EXPECT_FALSE(std::filesystem::exists("/tmp/velmora-evil.exe"));
}

#ifndef _WIN32
// The file-size limit stands in for a full disk: the second file cannot be written whole.
TEST_F(ReleaseFiles, AWriteThatFailsPartWayRemovesTheFolderWithWhatItHeld) {
    // setup.exe is written first; the 4096-byte readme then runs into the 1024-byte limit set
    // below.
    const std::string archive = test::stored_zip({{"setup.exe", "MZ"}, {"docs/", ""}, {"docs/readme.txt", std::string(4096, 'r')}});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Ignoring SIGXFSZ turns the oversize write into an EFBIG error instead of killing the test
    // process.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is kept as it was, because a process without privilege cannot raise a hard
    // limit again.
    const rlimit small{1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = write_release_installer(request(), bytes_of(archive));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), std::strerror(EFBIG));
    // temp is empty again, so the updater folder was removed together with the setup.exe already
    // written into it.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << testing::PrintToString(test::tree(temp.path()));
}
#endif

TEST_F(ReleaseFiles, SubFoldersAreCreatedAndTheCrcIsChecked) {
    const auto folder = temp.path() / u8path("out");
    std::filesystem::create_directory(folder);
    // extract_zip makes the bin subfolder itself.
    ASSERT_TRUE(extract_zip(test::read_bytes(zip_case("nested.zip")), folder));
    EXPECT_EQ(test::read_bytes(folder / u8path("bin/setup.exe")), bytes_of("MZ"));

    const auto crc = extract_zip(test::read_bytes(zip_case("crc.zip")), temp.path());
    ASSERT_FALSE(crc);
    EXPECT_EQ(crc.error().text(), "invalid Zip archive: CRC error");
    // The CRC mismatch shows only while the entry is copied, so the partly written setup.exe must
    // be removed afterwards.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / u8path("setup.exe")));  // a partial file is removed
}

TEST(ZipEntryPath, RefusesNamesThatLeaveTheFolderOrThatWindowsReadsOtherwise) {
    // The refused names are empty or absolute names, UNC-like names, ".." components, backslashes,
    // any drive-letter form, "./", any colon, and a component ending in a dot.
    for (const char* name : {"", "/abs", "//server/share", "..", "../x", "a/../../x", "a/..", "a\\b", "C:x", "c:/x", "a/D:/x",
                             "./a", "ab:c", "a./b"}) {
        EXPECT_FALSE(zip_entry_path(name)) << name;
    }
    // The accepted names include a trailing slash, a doubled slash, dots inside a component, a
    // leading-dot component and non-ASCII names.
    for (const char* name : {"a", "a/b/", "a//b", "a..b", "..a/b", ".a", "\xE5\xBD\xB1.exe"}) {
        EXPECT_TRUE(zip_entry_path(name)) << name;
    }
}

TEST_F(ReleaseFiles, HandoverForEachInstallerKind) {
    InstallRequest r = request();
    r.forwardedArgs = {"--minimized", "C:\\My Files\\doc.txt"};
    const auto exe = temp.path() / u8path("Velmora-1.0.1-installer.exe");
    const auto msi = temp.path() / u8path("Velmora-1.0.1-installer.msi");

    // Only appName, version, temp and the forwarded arguments are set, so the mode left by
    // request_in gives the passive "/P" form.
    const InstallerHandover nsis = prepare_installer_handover(r, {InstallerFormat::nsis, exe});
    EXPECT_EQ(nsis.programFile, exe);
    EXPECT_EQ(nsis.parameters, os::to_native("/P /UPDATE /R /ARGS --minimized \"C:\\My Files\\doc.txt\""));
    EXPECT_EQ(nsis.verb, os::to_native("open"));
    EXPECT_EQ(nsis.showCommand, 5);

    r.folders.systemRoot = "C:\\Windows";
    r.mode = InstallMode::quiet;
    r.installerArgs = {"/D=C:\\App"};
    const InstallerHandover with_root = prepare_installer_handover(r, {InstallerFormat::msi, msi});
    EXPECT_EQ(with_root.programFile.native(), os::to_native("C:\\Windows\\System32\\msiexec.exe"));
    // The MSI path arrives in native form, quoted by the hand-over, followed by the quiet switch,
    // the installer arguments and the launch properties.
    EXPECT_EQ(with_root.parameters, os::to_native("/i \"") + msi.native() +
                                        os::to_native("\" /quiet /promptrestart /D=C:\\App AUTOLAUNCHAPP=True "
                                                      "LAUNCHAPPARGS=\"--minimized \"\"C:\\My Files\\doc.txt\"\"\""));
    EXPECT_EQ(with_root.verb, os::to_native("open"));

    r.folders.systemRoot = std::nullopt;
    // Once the system root is removed, msiexec is named without a folder.
    EXPECT_EQ(prepare_installer_handover(r, {InstallerFormat::msi, msi}).programFile.native(), os::to_native("msiexec.exe"));
}

}  // namespace
}  // namespace velmora::update
