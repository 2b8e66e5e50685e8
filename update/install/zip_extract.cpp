/*
 * Checks a zip archive of stored entries in full before writing its entries into a folder.
 * plan_zip_extraction opens a ZipReader and reads each entry's info in archive order. It refuses
 * compression, encryption, unsupported kinds and unsafe names, maps each name to a relative path,
 * and last refuses names that collide on Windows. The ZipExtraction it returns keeps the reader
 * and the plan. write_zip_extraction walks the plan in the same order and streams entry i from the
 * reader, so plan index i must stay the reader's entry index. zip_quoted_name formats the names in
 * the error messages.
 */
#include "update/install/zip_extract.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <tuple>

#include "base/ascii.hpp"
#include "platform/os/new_file.hpp"
#include "update/install/windows_names.hpp"
#include "update/install/zip_reader.hpp"

namespace velmora::update {

namespace {

bool is_drive(std::string_view component) {
    // Both "C:" and "C:name" match.
    return component.size() >= 2 && ascii::is_letter(component[0]) && component[1] == ':';
}

Result<void> make_folders(const std::filesystem::path& path) {
    std::error_code error;
    // create_directories reports no error for a folder that already exists, so repeated folder
    // entries and shared parents pass.
    std::filesystem::create_directories(path, error);
    if (error) return fail(error.message());
    return {};
}

enum class AttributeKind { unknown, file, folder, other };

// What the external attributes say an entry is. Unix (3) and OS X (19) keep st_mode in
// the high half, and 7-Zip keeps it there on other systems too, marked by 0x8000; where
// no mode is given, the MS-DOS attributes of the low byte decide. Most archivers set no
// attributes at all, and then only the name tells.
AttributeKind attribute_kind(std::uint8_t system, std::uint32_t attributes) {
    // For Unix attributes 0x81A40000 the mode is 0x81A4 = 0100644, whose type bits 0100000 make it
    // a file.
    const std::uint32_t mode = attributes >> 16;
    if (mode != 0 && (system == 3 || system == 19 || (attributes & 0x8000) != 0)) {
        switch (mode & 0170000) {
        case 0100000: return AttributeKind::file;
        case 0040000: return AttributeKind::folder;
        case 0: break;  // permissions without a type
        default: return AttributeKind::other;
        }
    }
    // A volume label, a device, a reparse point (a link or a junction on Windows).
    if ((attributes & (0x08 | 0x40 | 0x400)) != 0) return AttributeKind::other;
    if ((attributes & 0x10) != 0) return AttributeKind::folder;
    return AttributeKind::unknown;
}

Result<void> check_entry_kind(const ZipEntryInfo& info, bool is_folder) {
    switch (attribute_kind(info.system, info.attributes)) {
    // With no type given, the name alone decides whether the entry is a file or a folder.
    case AttributeKind::unknown: return {};
    case AttributeKind::file:
        if (!is_folder) return {};
        break;
    case AttributeKind::folder:
        if (is_folder) return {};
        break;
    case AttributeKind::other:
        return zip_unsupported("entry " + zip_quoted_name(info.name) + " is not a regular file or a folder");
    }
    // Reached when the attributes say file for a name ending in "/", or folder for one that does
    // not.
    return zip_unsupported("the name and the attributes of entry " + zip_quoted_name(info.name) +
                           " disagree on whether it is a folder");
}

// The name as Windows would compare it: components without the empty ones that "a//b"
// and a folder's closing "/" leave, folded.
std::string windows_key(std::string_view name) {
    // "a//b/" gives the components "a" and "b" and the key "A/B" after folding.
    std::string key;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) {
            if (!key.empty()) key.push_back('/');
            key.append(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return windows_name_fold(key);
}

// One name per file on Windows, and no file where another entry needs a folder. Sorted,
// the entries that lie below a key K follow each other from the first key at or after K/.
template <class Planned>
Result<void> check_one_entry_per_name(const std::vector<Planned>& plan) {
    struct Keyed {
        std::string key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) keyed.push_back({windows_key(plan[i].name), i});
    // Sorting by key and then by index puts equal keys next to each other with the earlier entry
    // first. The first collision in that order is the one reported.
    std::ranges::sort(keyed, [](const Keyed& a, const Keyed& b) { return std::tie(a.key, a.index) < std::tie(b.key, b.index); });
    const auto file_and_folder = [&](std::size_t file, std::size_t other) {
        return zip_unsupported("entry " + zip_quoted_name(plan[file].name) + " is a file where entry " +
                               zip_quoted_name(plan[other].name) + " needs a folder");
    };
    for (std::size_t k = 1; k < keyed.size(); ++k) {
        if (keyed[k].key != keyed[k - 1].key) continue;
        const Planned& a = plan[keyed[k - 1].index];
        const Planned& b = plan[keyed[k].index];
        // A folder "a/" and a file "a" share the key "A", so this branch names the file as the one
        // in the way.
        if (a.folder != b.folder)
            return a.folder ? file_and_folder(keyed[k].index, keyed[k - 1].index)
                            : file_and_folder(keyed[k - 1].index, keyed[k].index);
        return zip_unsupported("entries " + zip_quoted_name(a.name) + " and " + zip_quoted_name(b.name) +
                               " name the same file on Windows");
    }
    for (const Keyed& file : keyed) {
        if (plan[file.index].folder) continue;
        const std::string below = file.key + "/";
        // All keys that start with K/ sort together from the first key at or after K/. For a file
        // "a" and an entry "a/b", lower_bound on "A/" lands on "A/B", which starts with it.
        const auto next = std::ranges::lower_bound(keyed, below, {}, &Keyed::key);
        if (next != keyed.end() && next->key.starts_with(below)) return file_and_folder(file.index, next->index);
    }
    return {};
}

}  // namespace

std::string zip_quoted_name(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        // Control bytes are shown as hex, so a newline in a name prints as \x0A and cannot split
        // the message.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

Result<std::filesystem::path> zip_entry_path(std::string_view name) {
    const auto unsafe = [&] { return zip_invalid("unsafe entry name " + zip_quoted_name(name)); };
    // A leading "/" makes the name absolute, and a backslash would act as a separator on Windows.
    // A NUL would cut the name short when it reaches the system.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return unsafe();
    }
    std::size_t start = 0;
    // The <= also visits the empty component after a trailing "/", which every check lets pass.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        // "." is refused by windows_reads_differently, since it ends in a dot, and ".." is refused
        // by both checks.
        if (component == ".." || is_drive(component) || windows_reads_differently(component)) return unsafe();
        start = end + 1;
    }
    // Built from a u8string, so std::filesystem takes the bytes as UTF-8 whatever the narrow
    // encoding is.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

ZipExtraction::ZipExtraction(std::unique_ptr<ZipReader> reader, std::vector<Planned> plan) noexcept
    : reader_(std::move(reader)), plan_(std::move(plan)) {}
// Defined here, where ZipReader is complete, because unique_ptr must see the full type to destroy
// it.
ZipExtraction::ZipExtraction(ZipExtraction&&) noexcept = default;
ZipExtraction::~ZipExtraction() = default;

// The views point into plan_'s names and last as long as this object.
std::vector<std::string_view> ZipExtraction::top_level_files() const {
    std::vector<std::string_view> names;
    for (const Planned& planned : plan_)
        if (!planned.folder && planned.name.find('/') == std::string::npos) names.push_back(planned.name);
    return names;
}

Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive) {
    auto reader = std::make_unique<ZipReader>(TRY(ZipReader::open(archive)));
    std::vector<ZipExtraction::Planned> plan;
    plan.reserve(reader->size());
    for (std::size_t i = 0; i < reader->size(); ++i) {
        // Entry i of the reader becomes plan entry i, which write_zip_extraction relies on when it
        // reads by index.
        ZipEntryInfo info = TRY(reader->entry(i));
        // A folder is known only by its trailing "/"; the attributes are only checked against
        // this.
        const bool is_folder = info.name.ends_with('/');
        // A folder entry has no data to decompress, whatever method it names.
        if (!is_folder && info.method != 0) return zip_unsupported("Compression method not supported");
        if (info.encrypted) return zip_unsupported("Encryption method not supported");
        TRY(check_entry_kind(info, is_folder));
        std::filesystem::path target = TRY(zip_entry_path(info.name));
        plan.push_back({std::move(info.name), std::move(target), is_folder});
    }
    // Runs after every entry is planned, because collisions exist only between entries.
    TRY(check_one_entry_per_name(plan));
    return ZipExtraction(std::move(reader), std::move(plan));
}

Result<void> write_zip_extraction(const ZipExtraction& extraction, const std::filesystem::path& folder) {
    const auto& plan = extraction.plan_;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::filesystem::path target = folder / plan[i].target;
        if (plan[i].folder) {
            TRY(make_folders(target));
            continue;
        }
        // The parent is created even when a folder entry names it, because that entry may come
        // later in the archive or be absent.
        TRY(make_folders(target.parent_path()));
        os::NewFile file = TRY(os::NewFile::create(target));
        auto copied = extraction.reader_->read(i, [&](std::span<const std::uint8_t> chunk) {
            return file.write(std::as_bytes(chunk));
        });
        if (!copied) return fail(copied.error());  // the file is removed with `file`
        // A failure to close is returned like a write failure, and the files written before it
        // stay.
        TRY(file.close());
    }
    return {};
}

Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder) {
    // The extraction borrows `archive`, which stays alive for this whole call.
    const ZipExtraction extraction = TRY(plan_zip_extraction(archive));
    return write_zip_extraction(extraction, folder);
}

}  // namespace velmora::update
