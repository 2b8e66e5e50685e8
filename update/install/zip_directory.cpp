/*
 * Parses the end record, the optional Zip64 end record and the central directory of an archive
 * held in memory, and checks that the entries' byte ranges do not overlap. read_zip_directory
 * finds the end record by searching backwards, takes the entry count, size and offset of the
 * central directory from it or from the Zip64 record it points to, then reads each central record
 * and widens saturated fields through apply_zip64_extra. check_zip_layout runs on the result,
 * following each local header to its data with zip_entry_data_offset. Reads through ZipBytes::le
 * come after a has() check or a bound already checked.
 */
#include "update/install/zip_directory.hpp"

#include <algorithm>
#include <optional>

#include "update/install/zip_reader.hpp"

namespace velmora::update {

namespace {

constexpr std::string_view not_a_zip = "Not a zip archive";
constexpr std::string_view inconsistent = "Zip archive inconsistent";

// Replaces the fields that are saturated in the fixed record by their Zip64 values,
// in the order the format lists them.
bool apply_zip64_extra(const ZipBytes& bytes, std::uint64_t extra, std::uint64_t extra_length,
                       ZipDirectoryEntry& entry, bool size_full, bool compressed_full, bool offset_full) {
    // Each extra block is a 2-byte id and a 2-byte length followed by that many bytes. Only the
    // first block with id 0x0001 is used.
    std::uint64_t at = extra;
    const std::uint64_t end = extra + extra_length;
    while (at + 4 <= end) {
        const std::uint64_t id = bytes.le(at, 2), length = bytes.le(at + 2, 2);
        if (at + 4 + length > end) return false;
        if (id == 0x0001) {
            std::uint64_t field = at + 4;
            const std::uint64_t field_end = field + length;
            const auto take = [&](std::uint64_t& out) {
                if (field + 8 > field_end) return false;
                out = bytes.le(field, 8);
                field += 8;
                return true;
            };
            // If the size and the offset are saturated but the compressed size is not, the block
            // must hold 16 bytes: the size first, then the offset.
            if (size_full && !take(entry.size)) return false;
            if (compressed_full && !take(entry.compressedSize)) return false;
            if (offset_full && !take(entry.localOffset)) return false;
            entry.zip64Sizes = size_full || compressed_full;
            return true;
        }
        at += 4 + length;
    }
    // Without a Zip64 block, the record is accepted only when none of its fields was saturated.
    return !size_full && !compressed_full && !offset_full;
}

}  // namespace

Result<ZipDirectory> read_zip_directory(std::span<const std::uint8_t> archive) {
    const ZipBytes bytes(archive);
    if (bytes.size() < 22) return zip_invalid(not_a_zip);

    // The end record is the last signature whose comment reaches exactly to the end.
    std::optional<std::uint64_t> end_record;
    // A comment holds at most 0xFFFF bytes, so the end record starts no earlier than 22 + 0xFFFF
    // bytes before the end.
    const std::uint64_t lowest = bytes.size() >= 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
    // Runs from size - 22 down to `lowest` inclusive, and the post-decrement test reaches 0
    // without wrapping. A 100-byte archive with a 10-byte comment has its end record at 68, since
    // 68 + 22 + 10 = 100.
    for (std::uint64_t at = bytes.size() - 22 + 1; at-- > lowest;) {
        if (bytes.le(at, 4) == 0x06054b50 && at + 22 + bytes.le(at + 20, 2) == bytes.size()) {
            end_record = at;
            break;
        }
    }
    if (!end_record) return zip_invalid(not_a_zip);
    const std::uint64_t eocd = *end_record;
    if (bytes.le(eocd + 4, 2) != 0 || bytes.le(eocd + 6, 2) != 0) return zip_invalid("Multi-disk zip archives not supported");
    std::uint64_t count = bytes.le(eocd + 10, 2);
    std::uint64_t directory_size = bytes.le(eocd + 12, 4);
    std::uint64_t directory_offset = bytes.le(eocd + 16, 4);
    // In a single-disk archive the count on this disk equals the total count.
    if (bytes.le(eocd + 8, 2) != count) return zip_invalid(inconsistent);

    // A Zip64 locator sits 20 bytes before the end record, and its field at +8 gives the Zip64 end
    // record's offset. That record's 64-bit count, size and offset replace the shorter ones.
    if (eocd >= 20 && bytes.le(eocd - 20, 4) == 0x07064b50) {
        const std::uint64_t record = bytes.le(eocd - 20 + 8, 8);
        if (!bytes.has(record, 56) || bytes.le(record, 4) != 0x06064b50) return zip_invalid(inconsistent);
        if (bytes.le(record + 16, 4) != 0 || bytes.le(record + 20, 4) != 0)
            return zip_invalid("Multi-disk zip archives not supported");
        count = bytes.le(record + 32, 8);
        directory_size = bytes.le(record + 40, 8);
        directory_offset = bytes.le(record + 48, 8);
    }
    // From here on, directory_offset + directory_size does not exceed the archive size, so
    // directory_end does not wrap.
    if (!bytes.has(directory_offset, directory_size)) return zip_invalid(inconsistent);

    ZipDirectory directory;
    directory.offset = directory_offset;
    std::uint64_t at = directory_offset;
    const std::uint64_t directory_end = directory_offset + directory_size;
    // Each central record takes at least 46 bytes, which bounds a forged count.
    if (count > directory_size / 46) return zip_invalid(inconsistent);
    directory.entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > directory_end || bytes.le(at, 4) != 0x02014b50) return zip_invalid(inconsistent);
        const std::uint64_t name_length = bytes.le(at + 28, 2), extra_length = bytes.le(at + 30, 2),
                            comment_length = bytes.le(at + 32, 2);
        // The whole record, with its name, extra field and comment, must fit before the name is
        // sliced or the extra field walked.
        if (at + 46 + name_length + extra_length + comment_length > directory_end) return zip_invalid(inconsistent);
        ZipDirectoryEntry entry;
        entry.versionMadeBy = static_cast<std::uint16_t>(bytes.le(at + 4, 2));
        entry.flags = static_cast<std::uint16_t>(bytes.le(at + 8, 2));
        entry.method = static_cast<std::uint16_t>(bytes.le(at + 10, 2));
        entry.crc = static_cast<std::uint32_t>(bytes.le(at + 16, 4));
        entry.compressedSize = bytes.le(at + 20, 4);
        entry.size = bytes.le(at + 24, 4);
        entry.externalAttributes = static_cast<std::uint32_t>(bytes.le(at + 38, 4));
        entry.localOffset = bytes.le(at + 42, 4);
        const auto name = bytes.slice(at + 46, name_length);
        entry.rawName.assign(reinterpret_cast<const char*>(name.data()), name.size());
        // 0xFFFFFFFF in a 32-bit field means the real value is in the Zip64 extra block.
        if (!apply_zip64_extra(bytes, at + 46 + name_length, extra_length, entry, entry.size == 0xFFFFFFFF,
                               entry.compressedSize == 0xFFFFFFFF, entry.localOffset == 0xFFFFFFFF)) {
            return zip_invalid(inconsistent);
        }
        directory.entries.push_back(std::move(entry));
        at += 46 + name_length + extra_length + comment_length;
    }
    return directory;
}

Result<std::uint64_t> zip_entry_data_offset(const ZipBytes& bytes, const ZipDirectoryEntry& entry) {
    const std::uint64_t local = entry.localOffset;
    if (!bytes.has(local, 30) || bytes.le(local, 4) != 0x04034b50) return zip_invalid(inconsistent);
    // Uses the local header's own name and extra lengths, which may differ from the central
    // record's. The result is not compared with the archive size here; check_zip_layout does that.
    return local + 30 + bytes.le(local + 26, 2) + bytes.le(local + 28, 2);
}

Result<void> check_zip_layout(const ZipDirectory& directory, std::span<const std::uint8_t> archive) {
    const ZipBytes bytes(archive);
    struct Extent {
        std::uint64_t begin;
        std::uint64_t end;
        const ZipDirectoryEntry* entry;
    };
    std::vector<Extent> extents;
    extents.reserve(directory.entries.size());
    std::uint64_t total = 0;
    for (const auto& entry : directory.entries) {
        const std::uint64_t data = TRY(zip_entry_data_offset(bytes, entry));
        // end < data catches a compressed size so large that the sum wraps.
        std::uint64_t end = data + entry.compressedSize;
        if (end < data || end > bytes.size()) return zip_invalid(inconsistent);
        // Bit 3: the sizes follow the data, in a descriptor with an optional signature.
        if ((entry.flags & 0x08) != 0) {
            if (bytes.has(end, 4) && bytes.le(end, 4) == 0x08074b50) end += 4;
            // The descriptor holds the CRC and both sizes: 4 + 4 + 4 = 12 bytes, or 4 + 8 + 8 = 20
            // when the sizes are Zip64.
            end += entry.zip64Sizes ? 20 : 12;
        }
        if (end > directory.offset)
            return zip_unsupported("the data of entry " + zip_quoted_name(entry.rawName) +
                                   " runs into the central directory");
        // The extent starts at the local header rather than the data, so a header that shares
        // bytes with another entry's data counts as overlap.
        extents.push_back({entry.localOffset, end, &entry});
        // What a stored entry writes; a compressed one is refused for its method later.
        // Capped, so that the sum cannot wrap before it is compared.
        if (entry.method == 0) total += std::min(entry.size, bytes.size() + 1);
    }
    // Once sorted by start, neighbours are enough: if entries i < j overlap, entry i+1 begins
    // between i and j, so before i ends. Two entries with the same local offset always overlap,
    // since each extent is at least 30 bytes long.
    std::ranges::sort(extents, {}, &Extent::begin);
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end)
            return zip_unsupported("entries " + zip_quoted_name(extents[i - 1].entry->rawName) + " and " +
                                   zip_quoted_name(extents[i].entry->rawName) + " overlap");
    }
    // A single stored entry larger than the archive already pushes the capped total past its size.
    if (total > bytes.size())
        return zip_unsupported("the entries hold more bytes than the archive (" + std::to_string(bytes.size()) +
                               " bytes)");
    return {};
}

}  // namespace velmora::update
