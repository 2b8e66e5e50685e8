// Hostile archives, made here field by field, through the zip reader (libzip, on this host
// and under Wine): a refused archive leaves the temporary folder exactly as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "test_support.hpp"
#include "update/install/install_update.hpp"
#include "zip_writer.hpp"

namespace velmora::update {
namespace {

using test::request_in;
using test::ZipRecord;
using test::ZipWriter;

// `count` stored entries, each of whose data runs from the end of its own header to the
// end of the archive's last entry: every entry holds the headers of all that follow.
std::string overlapping_zip(int count, const std::string& payload) {
    // The headers are built from the last entry back, because each entry's data is every later
    // header plus the payload, and its size and CRC must cover exactly that. For count 40,
    // "setup.exe" claims 39 headers plus 64 KiB.
    std::vector<std::string> headers(static_cast<std::size_t>(count));
    std::vector<ZipRecord> records(static_cast<std::size_t>(count));
    std::string data = payload;
    // From the last entry back: each one's CRC covers the headers after it.
    for (int i = count - 1; i >= 0; --i) {
        const std::string name = i == 0 ? "setup.exe" : "part" + std::to_string(i) + ".bin";
        const auto size = static_cast<std::uint32_t>(data.size());
        ZipWriter header;
        // Each header is made with empty data so that header.bytes() holds the header alone, ready
        // to be prefixed to the following entries' data.
        records[static_cast<std::size_t>(i)] = header.local({name, test::zip_crc32(data), size, size, 0}, "");
        headers[static_cast<std::size_t>(i)] = header.bytes();
        if (i > 0) data = header.bytes() + data;
    }
    ZipWriter zip;
    for (int i = 0; i < count; ++i) {
        // Each record's local offset is the archive length before its header, so the central
        // directory points at the headers laid out one after another.
        records[static_cast<std::size_t>(i)].localOffset = static_cast<std::uint32_t>(zip.bytes().size());
        zip.raw(headers[static_cast<std::size_t>(i)]);
    }
    // The payload is written once at the end, shared by every entry.
    zip.raw(payload);
    return zip.finish(records);
}

// One stored entry whose headers claim far more bytes than it holds.
std::string size_that_lies() {
    ZipWriter zip;
    // The entry holds two bytes while a size field claims 1u << 30.
    const ZipRecord record = zip.local({"setup.exe", test::zip_crc32("MZ"), 2, 1u << 30, 0}, "MZ");
    return zip.finish({record});
}

// A good file, then one whose data no longer matches its CRC-32: found only as it is copied.
std::string crc_error_after_a_file() {
    ZipWriter zip;
    const ZipRecord good = zip.entry("setup.exe", "MZ installer");
    // XOR with 1 flips the lowest bit of the true CRC. The good file comes first, so the error is
    // found after setup.exe was already written.
    const ZipRecord bad = zip.local({"readme.txt", test::zip_crc32("read me") ^ 1, 7, 7, 0}, "read me");
    return zip.finish({good, bad});
}

// Two directory records for the same local header and data.
std::string shared_header() {
    ZipWriter zip;
    const ZipRecord record = zip.entry("setup.exe", "MZ installer");
    // The one record is listed twice, so both central entries point at the same local header.
    return zip.finish({record, record});
}

// Passed as the made-by value of attributed entries, together with either Unix modes or DOS and
// NTFS attribute bits.
constexpr std::uint16_t unix_made = 0x0314, dos_made = 0x0014, ntfs_made = 0x0A14;

// A temporary folder that already holds something: what a refusal must leave as it found.
class HeldTemp {
public:
    // An older version's updater folder and an unrelated file are placed before the snapshot, so a
    // refusal that removed or changed them would show.
    HeldTemp() {
        std::filesystem::create_directory(root_.path() / "Velmora-1.0.0-updater-Older1");
        std::ofstream(root_.path() / "Velmora-1.0.0-updater-Older1" / "Velmora Setup.exe") << "MZ";
        std::ofstream(root_.path() / "unrelated.txt") << "x";
        before_ = test::tree(root_.path());
    }
    const std::filesystem::path& path() const { return root_.path(); }
    std::vector<std::string> added() const {
        std::vector<std::string> now = test::tree(root_.path()), out;
        // Both trees come sorted from test::tree, as set_difference requires; only new paths are
        // listed, for the failure message.
        std::ranges::set_difference(now, before_, std::back_inserter(out));
        return out;
    }
    // Comparing whole trees also catches removals, which added() cannot show.
    bool as_before() const { return test::tree(root_.path()) == before_; }

private:
    test::PrivateFolder root_;
    std::vector<std::string> before_;
};

TEST(ZipArchive, RefusedArchivesLeaveTheTemporaryFolderAsItWas) {
    struct Case {
        const char* what;
        std::string archive;
        std::string error;
    };
    const auto unsupported = [](const std::string& reason) { return "unsupported Zip archive: " + reason; };
    const auto special = [&](const std::string& name) {
        return unsupported("entry \"" + name + "\" is not a regular file or a folder");
    };
    // 40 entries over a 64 KiB payload; overlap is reported for the first pair, setup.exe and
    // part1.bin.
    const std::string overlapping = overlapping_zip(40, std::string(64 * 1024, 'P'));
    std::vector<Case> cases = {
        {"entries overlapping the following headers", overlapping,
         unsupported("entries \"setup.exe\" and \"part1.bin\" overlap")},
        {"sizes larger than the archive", size_that_lies(),
         unsupported("the entries hold more bytes than the archive (" + std::to_string(size_that_lies().size()) +
                     " bytes)")},
        {"two records of one entry", shared_header(), "invalid Zip archive: File already exists"},
        {"NUL in a name", test::stored_zip({{std::string("setup.exe\0.txt", 14), "MZ"}}),
         "invalid Zip archive: unsafe entry name \"setup.exe\\x00.txt\""},

        // Only regular files and folders, by their external attributes.
        {"a symbolic link named like an installer",
         test::attributed_zip({{"Velmora-link.exe", "/bin/sh", unix_made, test::unix_mode(0120777)}}),
         special("Velmora-link.exe")},
        {"a symbolic link with a file beneath it",
         test::attributed_zip({{"setup.exe", "MZ"}, {"tools", "/tmp", unix_made, test::unix_mode(0120777)},
                               {"tools/setup.exe", "MZ"}}),
         special("tools")},
        {"a character device", test::attributed_zip({{"setup.exe", "MZ"}, {"tty", "", unix_made, test::unix_mode(0020620)}}),
         special("tty")},
        {"a block device", test::attributed_zip({{"setup.exe", "MZ"}, {"sda", "", unix_made, test::unix_mode(0060660)}}),
         special("sda")},
        {"a FIFO", test::attributed_zip({{"setup.exe", "MZ"}, {"pipe", "", unix_made, test::unix_mode(0010644)}}),
         special("pipe")},
        {"a socket", test::attributed_zip({{"setup.exe", "MZ"}, {"socket", "", unix_made, test::unix_mode(0140755)}}),
         special("socket")},
        {"a reparse point made on Windows",
         test::attributed_zip({{"setup.exe", "MZ", ntfs_made, 0x400 | 0x20}}), special("setup.exe")},
        {"a device made on MS-DOS", test::attributed_zip({{"setup.exe", "MZ", dos_made, 0x40}}), special("setup.exe")},
        {"a volume label", test::attributed_zip({{"setup.exe", "MZ", dos_made, 0x08}}), special("setup.exe")},
        {"a symbolic link in 7-Zip's Unix extension",
         test::attributed_zip({{"setup.exe", "MZ", dos_made, 0x8000 | 0x20 | test::unix_mode(0120777)}}),
         special("setup.exe")},
        {"a folder by its attributes, a file by its name",
         test::attributed_zip({{"setup.exe", "MZ", dos_made, 0x10}}),
         unsupported("the name and the attributes of entry \"setup.exe\" disagree on whether it is a folder")},
        {"a regular file by its Unix mode, a folder by its name",
         test::attributed_zip({{"setup.exe", "MZ"}, {"docs/", "", unix_made, test::unix_mode(0100644)}}),
         unsupported("the name and the attributes of entry \"docs/\" disagree on whether it is a folder")},

        // One entry per file on Windows.
        {"two entries with one name", test::stored_zip({{"setup.exe", "MZ one"}, {"setup.exe", "MZ two"}}),
         "invalid Zip archive: File already exists"},
        {"two folder entries with one name", test::stored_zip({{"setup.exe", "MZ"}, {"docs/", ""}, {"docs/", ""}}),
         "invalid Zip archive: File already exists"},
        // Stored apart, one name once read: code page 437's 0x82 is UTF-8's C3 A9.
        {"two entries with one name once decoded",
         test::stored_zip({{"setup.exe", "MZ"}, {"r\x82sum\x82.txt", "a"}, {"r\xC3\xA9sum\xC3\xA9.txt", "b"}}),
         "invalid Zip archive: File already exists"},
        {"names equal in ASCII capitals", test::stored_zip({{"Velmora-setup.exe", "MZ"}, {"VELMORA-SETUP.exe", "MZ"}}),
         unsupported("entries \"Velmora-setup.exe\" and \"VELMORA-SETUP.exe\" name the same file on Windows")},
        {"names equal in Latin capitals beyond ASCII",
         test::stored_zip({{"setup.exe", "MZ"}, {"docs/r\xC3\xA9sum\xC3\xA9.txt", "a"}, {"DOCS/R\xC3\x89SUM\xC3\x89.TXT", "b"}}),
         unsupported("entries \"docs/r\xC3\xA9sum\xC3\xA9.txt\" and \"DOCS/R\xC3\x89SUM\xC3\x89.TXT\" name the same "
                     "file on Windows")},
        {"names equal in Greek capitals, final sigma included",
         test::stored_zip({{"setup.exe", "MZ"}, {"\xCE\xBB\xCF\x82.txt", "a"}, {"\xCE\x9B\xCE\xA3.txt", "b"}}),
         unsupported("entries \"\xCE\xBB\xCF\x82.txt\" and \"\xCE\x9B\xCE\xA3.txt\" name the same file on Windows")},
        {"names equal but for a doubled slash",
         test::stored_zip({{"setup.exe", "MZ"}, {"docs/readme.txt", "a"}, {"docs//readme.txt", "b"}}),
         unsupported("entries \"docs/readme.txt\" and \"docs//readme.txt\" name the same file on Windows")},
        {"a file that is also a named folder", test::stored_zip({{"setup.exe", "MZ"}, {"setup.exe/", ""}}),
         unsupported("entry \"setup.exe\" is a file where entry \"setup.exe/\" needs a folder")},
        {"a file that is also an implied folder",
         test::stored_zip({{"setup.exe", "MZ"}, {"tools", "x"}, {"tools/readme.txt", "y"}}),
         unsupported("entry \"tools\" is a file where entry \"tools/readme.txt\" needs a folder")},
        {"a file that is an implied folder in other capitals",
         test::stored_zip({{"setup.exe", "MZ"}, {"Tools", "x"}, {"tOOLS/bin/readme.txt", "y"}}),
         unsupported("entry \"Tools\" is a file where entry \"tOOLS/bin/readme.txt\" needs a folder")},

        // Judged before the folder is made, or removed with it once writing has begun.
        {"a folder named like an installer", test::stored_zip({{"setup.exe/", ""}, {"setup.exe/readme.txt", "x"}}),
         "binary for the current target not found in the archive"},
        {"a CRC error after a file was written", crc_error_after_a_file(), "invalid Zip archive: CRC error"},
    };
    // Each name is paired with setup.exe. The names end in a dot or a space, carry a colon suffix,
    // are device names in any case with or without an extension, use a device name as a folder
    // component, or start with "./".
    for (const std::string name : {"setup.exe.", "setup.exe ", "setup.exe:Zone.Identifier", "CON", "nul.txt",
                                    "Com1.exe", "LPT9", "aux/readme.txt", "docs./readme.txt", "./readme.txt"})
        cases.push_back({"a name Windows reads differently", test::stored_zip({{"setup.exe", "MZ"}, {name, "x"}}),
                         "invalid Zip archive: unsafe entry name \"" + name + "\""});

    // Every case gets a fresh HeldTemp and must match the error text exactly, unlike the prefix
    // checks on prepared archives.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.error);
        const HeldTemp temp;
        const auto installer = write_release_installer(request_in(temp.path()), test::bytes_of(c.archive));
        ASSERT_FALSE(installer);
        EXPECT_EQ(installer.error().text(), c.error);
        // On failure the message lists whatever the refusal left behind.
        EXPECT_TRUE(temp.as_before()) << testing::PrintToString(temp.added());
    }
}

TEST(ZipArchive, ArchiversAttributesOfFilesAndFoldersPass) {
    // Each archive must pass and yield setup.exe with the bytes "MZ", whichever attribute layout
    // it uses.
    const std::string archives[] = {
        test::attributed_zip({{"docs/", "", unix_made, test::unix_mode(0040755) | 0x10},
                              {"docs/readme.txt", "x", unix_made, test::unix_mode(0100644)},
                              {"setup.exe", "MZ", unix_made, test::unix_mode(0100755)}}),
        // Permissions without a file type leave it to the name.
        test::attributed_zip({{"docs/", "", unix_made, test::unix_mode(0755)}, {"setup.exe", "MZ", unix_made, test::unix_mode(0644)}}),
        test::attributed_zip({{"docs/", "", ntfs_made, 0x10}, {"setup.exe", "MZ", ntfs_made, 0x20 | 0x01}}),
        test::attributed_zip({{"setup.exe", "MZ", dos_made, 0x8000 | 0x20 | test::unix_mode(0100755)}}),
        // Names that differ on Windows too; a folder both named and implied.
        test::stored_zip({{"docs/", ""}, {"docs/a/readme.txt", "x"}, {"docs/a.txt", "y"}, {"docs.txt", "z"},
                          {"setup.exe", "MZ"}, {"setup.ex", "MZ"}, {"\xF0\x90\x90\x80.txt", "a"}, {"\xF0\x90\x90\xA8.txt", "b"}}),
    };
    for (const std::string& archive : archives) {
        // Only the first 80 bytes are traced, enough to tell the archives apart without flooding
        // the output.
        SCOPED_TRACE(testing::PrintToString(archive.substr(0, 80)));
        const HeldTemp temp;
        const auto installer = write_release_installer(request_in(temp.path()), test::bytes_of(archive));
        ASSERT_TRUE(installer) << installer.error().text();
        EXPECT_EQ(test::path_utf8(installer->path.filename()), "setup.exe");
        EXPECT_EQ(test::read_bytes(installer->path), test::bytes_of("MZ"));
    }
}

}  // namespace
}  // namespace velmora::update
