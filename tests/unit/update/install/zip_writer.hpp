// Zip archives of stored entries written field by field at test time, for the layouts
// no archiver makes: entries that overlap, sizes that lie, names with NUL in them, and
// the external attributes of links and devices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

inline std::uint32_t zip_crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFF;
    for (const unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

struct ZipRecord {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t localOffset = 0;
    std::uint16_t madeBy = 20;               // MS-DOS; 0x0314 for Unix
    std::optional<std::uint32_t> attributes{};  // none: the MS-DOS folder bit for a name ending in "/"
};

// External attributes of a Unix entry with the st_mode `mode`.
constexpr std::uint32_t unix_mode(std::uint32_t mode) { return mode << 16; }

class ZipWriter {
public:
    // A local header and its stored data, described by `record` as it is given; returns
    // the record with its offset filled in.
    ZipRecord local(ZipRecord record, std::string_view data) {
        record.localOffset = static_cast<std::uint32_t>(bytes_.size());
        put(4, 0x04034b50);
        put(2, 20);  // version needed
        put(2, 0);   // flags
        put(2, 0);   // stored
        put(4, 0);   // time and date
        put(4, record.crc);
        put(4, record.compressedSize);
        put(4, record.size);
        put(2, record.name.size());
        put(2, 0);
        bytes_ += record.name;
        bytes_ += data;
        return record;
    }

    // An ordinary stored entry.
    ZipRecord entry(std::string name, std::string_view data) {
        const auto size = static_cast<std::uint32_t>(data.size());
        return local({std::move(name), zip_crc32(data), size, size, 0}, data);
    }

    void raw(std::string_view bytes) { bytes_ += bytes; }
    const std::string& bytes() const { return bytes_; }

    // The central directory of `records`, the end record, and the whole archive.
    std::string finish(const std::vector<ZipRecord>& records) {
        const auto directory = static_cast<std::uint32_t>(bytes_.size());
        for (const ZipRecord& r : records) {
            put(4, 0x02014b50);
            put(2, r.madeBy);
            put(2, 20);  // needed
            put(2, 0);
            put(2, 0);
            put(4, 0);
            put(4, r.crc);
            put(4, r.compressedSize);
            put(4, r.size);
            put(2, r.name.size());
            put(2, 0);  // extra
            put(2, 0);  // comment
            put(2, 0);  // disk
            put(2, 0);  // internal attributes
            put(4, r.attributes.value_or(r.name.ends_with('/') ? 0x10 : 0));
            put(4, r.localOffset);
            bytes_ += r.name;
        }
        const auto length = static_cast<std::uint32_t>(bytes_.size()) - directory;
        put(4, 0x06054b50);
        put(2, 0);
        put(2, 0);
        put(2, records.size());
        put(2, records.size());
        put(4, length);
        put(4, directory);
        put(2, 0);
        return bytes_;
    }

private:
    void put(int width, std::uint64_t value) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    }
    std::string bytes_;
};

// Stored entries with the given names and contents.
inline std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter zip;
    std::vector<ZipRecord> records;
    for (const auto& [name, data] : entries) records.push_back(zip.entry(name, data));
    return zip.finish(records);
}

// A stored entry made on `madeBy` with these attributes.
struct AttributedEntry {
    std::string name;
    std::string data;
    std::uint16_t madeBy = 0x0314;
    std::optional<std::uint32_t> attributes{};
};

inline std::string attributed_zip(const std::vector<AttributedEntry>& entries) {
    ZipWriter zip;
    std::vector<ZipRecord> records;
    for (const AttributedEntry& e : entries) {
        ZipRecord record = zip.entry(e.name, e.data);
        record.madeBy = e.madeBy;
        record.attributes = e.attributes;
        records.push_back(std::move(record));
    }
    return zip.finish(records);
}

}  // namespace velmora::test
