// Hostile archives, made here field by field, through the reader this program is linked
// with (libzip on this host, the built-in one under Wine and in the builtin-zip test):
// nothing lands outside the hand-over's folder, and a refused layout writes nothing.
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "update/install/install_update.hpp"
#include "update/install/zip_reader.hpp"
#include "zip_writer.hpp"

#ifndef VELMORA_ZIP_SUITE
#define VELMORA_ZIP_SUITE ZipArchive
#endif

namespace velmora::update {
namespace {

using test::request_in;
using test::ZipRecord;
using test::ZipWriter;

// `count` stored entries, each of whose data runs from the end of its own header to the
// end of the archive's last entry: every entry holds the headers of all that follow.
std::string overlapping_zip(int count, const std::string& payload) {
    std::vector<std::string> headers(static_cast<std::size_t>(count));
    std::vector<ZipRecord> records(static_cast<std::size_t>(count));
    std::string data = payload;
    // From the last entry back: each one's CRC covers the headers after it.
    for (int i = count - 1; i >= 0; --i) {
        const std::string name = i == 0 ? "setup.exe" : "part" + std::to_string(i) + ".bin";
        const auto size = static_cast<std::uint32_t>(data.size());
        ZipWriter header;
        records[static_cast<std::size_t>(i)] = header.local({name, test::zip_crc32(data), size, size, 0}, "");
        headers[static_cast<std::size_t>(i)] = header.bytes();
        if (i > 0) data = header.bytes() + data;
    }
    ZipWriter zip;
    for (int i = 0; i < count; ++i) {
        records[static_cast<std::size_t>(i)].localOffset = static_cast<std::uint32_t>(zip.bytes().size());
        zip.raw(headers[static_cast<std::size_t>(i)]);
    }
    zip.raw(payload);
    return zip.finish(records);
}

// One stored entry whose headers claim far more bytes than it holds.
std::string size_that_lies() {
    ZipWriter zip;
    const ZipRecord record = zip.local({"setup.exe", test::zip_crc32("MZ"), 2, 1u << 30, 0}, "MZ");
    return zip.finish({record});
}

// Two directory records for the same local header and data.
std::string shared_header() {
    ZipWriter zip;
    const ZipRecord record = zip.entry("setup.exe", "MZ installer");
    return zip.finish({record, record});
}

const bool builtin_reader = zip_reader_kind == "built-in";

TEST(VELMORA_ZIP_SUITE, HostileArchivesWriteNothingOutsideTheFolder) {
    enum class Written { nothing, folder };
    struct Case {
        const char* what;
        std::string archive;
        std::string error;  // empty: an installer is found
        Written written;
        bool windows_name = false;  // refused by the built-in reader only, as an unsafe name
        std::string libzip_error{};  // where libzip refuses first, in its own words
    };
    const std::string windows_names[] = {"setup.exe.", "setup.exe ", "setup.exe:Zone.Identifier", "CON", "nul.txt",
                                         "Com1.exe", "LPT9", "aux/readme.txt", "docs./readme.txt"};
    const std::string overlapping = overlapping_zip(40, std::string(64 * 1024, 'P'));
    std::vector<Case> cases = {
        {"entries overlapping the following headers", overlapping,
         "unsupported Zip archive: entries \"setup.exe\" and \"part1.bin\" overlap", Written::nothing},
        {"sizes larger than the archive", size_that_lies(),
         "unsupported Zip archive: the entries hold more bytes than the archive (" +
             std::to_string(size_that_lies().size()) + " bytes)",
         Written::nothing},
        {"two records of one entry", shared_header(),
         "unsupported Zip archive: entries \"setup.exe\" and \"setup.exe\" overlap", Written::nothing, false,
         "invalid Zip archive: File already exists"},
        {"a folder named like an installer", test::stored_zip({{"setup.exe/", ""}, {"setup.exe/readme.txt", "x"}}),
         "binary for the current target not found in the archive", Written::folder},
        {"NUL in a name", test::stored_zip({{std::string("setup.exe\0.txt", 14), "MZ"}}),
         "invalid Zip archive: unsafe entry name \"setup.exe\\x00.txt\"", Written::nothing},
    };
    for (const std::string& name : windows_names)
        cases.push_back({"a name Windows reads differently", test::stored_zip({{"setup.exe", "MZ"}, {name, "x"}}),
                         "invalid Zip archive: unsafe entry name \"" + name + "\"", Written::nothing, true});

    test::PrivateFolder temp;
    for (const Case& c : cases) {
        std::string error = c.windows_name && !builtin_reader ? "" : c.error;
        if (!builtin_reader && !c.libzip_error.empty()) error = c.libzip_error;
        const Written written = c.windows_name && !builtin_reader ? Written::folder : c.written;
        SCOPED_TRACE(std::string(zip_reader_kind) + ": " + c.what + ": " + error);
        test::PrivateFolder root(temp.path());
        const auto bytes = test::bytes_of(c.archive);
        const auto installer = write_release_installer(request_in(root.path()), bytes);
        if (error.empty()) {
            ASSERT_TRUE(installer) << installer.error().text();
        } else {
            ASSERT_FALSE(installer);
            EXPECT_EQ(installer.error().text(), error);
        }
        // At most the hand-over's one folder, and nothing at all for a refused archive.
        const auto listing = test::system_listing(root.path());
        ASSERT_EQ(listing.size(), written == Written::folder ? 1u : 0u);
        if (!listing.empty()) {
            EXPECT_TRUE(listing[0].starts_with("Velmora-1.0.1-updater-")) << listing[0];
        }
    }
}

}  // namespace
}  // namespace velmora::update
