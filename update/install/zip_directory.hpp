// The central directory of a zip archive as it is stored (PKWARE APPNOTE, with Zip64
// sizes and offsets), and the layout checks that the zip reader runs on it before an
// entry is read: it must not be led to hand out the same bytes twice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmora::update {

struct ZipDirectoryEntry {
    std::string rawName;  // the name's bytes as stored, NUL bytes included
    std::uint16_t versionMadeBy = 0;  // its high byte names the system whose attributes follow
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
    std::uint32_t externalAttributes = 0;
    bool zip64Sizes = false;  // the sizes came from a Zip64 field
};

struct ZipDirectory {
    std::uint64_t offset = 0;  // where the central directory begins
    std::vector<ZipDirectoryEntry> entries;
};

// Little-endian fields of the archive's bytes; the caller checks the range with has().
class ZipBytes {
public:
    explicit ZipBytes(std::span<const std::uint8_t> data) : data_(data) {}
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint64_t le(std::uint64_t offset, int width) const {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return value;
    }
    std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length) const {
        return data_.subspan(offset, length);
    }
    std::uint64_t size() const { return data_.size(); }

private:
    std::span<const std::uint8_t> data_;
};

// The directory, or the reason it cannot be read ("invalid Zip archive: " + reason).
Result<ZipDirectory> read_zip_directory(std::span<const std::uint8_t> archive);

// Where an entry's data begins, after its local header; fails when the header is missing.
Result<std::uint64_t> zip_entry_data_offset(const ZipBytes& bytes, const ZipDirectoryEntry& entry);

// Refuses, with "unsupported Zip archive: " and the reason, entries whose local header,
// data and data descriptor overlap another entry's or the central directory, and
// stored entries whose sizes add up to more than the whole archive.
Result<void> check_zip_layout(const ZipDirectory& directory, std::span<const std::uint8_t> archive);

}  // namespace velmora::update
