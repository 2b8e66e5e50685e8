// A reader for archives of stored entries (PKWARE APPNOTE, with Zip64 sizes and
// offsets), for builds without libzip. Entries are checked against the central
// directory and their CRC-32; nothing is decompressed.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "update/install/zip_reader.hpp"

namespace velmora::update {

namespace {

constexpr std::string_view not_a_zip = "Not a zip archive";
constexpr std::string_view inconsistent = "Zip archive inconsistent";

constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The code points of bytes 0x80-0xFF in code page 437, for names without the UTF-8 flag.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<std::uint8_t>(text[i + k]);
            std::uint8_t low = 0x80, high = 0xBF;
            if (k == 1 && b == 0xE0) low = 0xA0;
            if (k == 1 && b == 0xED) high = 0x9F;
            if (k == 1 && b == 0xF0) low = 0x90;
            if (k == 1 && b == 0xF4) high = 0x8F;
            if (c < low || c > high) return false;
        }
        i += length;
    }
    return true;
}

// Flagged names are UTF-8; others are read as UTF-8 when they are valid, else as code page 437.
std::string entry_name(std::string_view raw, bool utf8_flag) {
    if (utf8_flag || is_utf8(raw)) return std::string(raw);
    std::string out;
    for (const char ch : raw) {
        const auto b = static_cast<std::uint8_t>(ch);
        append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(cp437_high[b - 0x80]));
    }
    return out;
}

class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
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

struct Entry {
    ZipEntryInfo info;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
};

// Replaces the fields that are saturated in the fixed record by their Zip64 values,
// in the order the format lists them.
bool apply_zip64_extra(const Bytes& bytes, std::uint64_t extra, std::uint64_t extra_length, Entry& entry,
                       bool size_full, bool compressed_full, bool offset_full) {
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
            if (size_full && !take(entry.size)) return false;
            if (compressed_full && !take(entry.compressedSize)) return false;
            if (offset_full && !take(entry.localOffset)) return false;
            return true;
        }
        at += 4 + length;
    }
    return !size_full && !compressed_full && !offset_full;
}

}  // namespace

struct ZipReader::State {
    std::span<const std::uint8_t> archive;
    std::vector<Entry> entries;
};

ZipReader::ZipReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(std::span<const std::uint8_t> archive) {
    const Bytes bytes(archive);
    if (bytes.size() < 22) return fail(std::string(not_a_zip));

    // The end record is the last signature whose comment reaches exactly to the end.
    std::optional<std::uint64_t> end_record;
    const std::uint64_t lowest = bytes.size() >= 22 + 0xFFFF ? bytes.size() - 22 - 0xFFFF : 0;
    for (std::uint64_t at = bytes.size() - 22 + 1; at-- > lowest;) {
        if (bytes.le(at, 4) == 0x06054b50 && at + 22 + bytes.le(at + 20, 2) == bytes.size()) {
            end_record = at;
            break;
        }
    }
    if (!end_record) return fail(std::string(not_a_zip));
    const std::uint64_t eocd = *end_record;
    if (bytes.le(eocd + 4, 2) != 0 || bytes.le(eocd + 6, 2) != 0) return fail("Multi-disk zip archives not supported");
    std::uint64_t count = bytes.le(eocd + 10, 2);
    std::uint64_t directory_size = bytes.le(eocd + 12, 4);
    std::uint64_t directory_offset = bytes.le(eocd + 16, 4);
    if (bytes.le(eocd + 8, 2) != count) return fail(std::string(inconsistent));

    if (eocd >= 20 && bytes.le(eocd - 20, 4) == 0x07064b50) {
        const std::uint64_t record = bytes.le(eocd - 20 + 8, 8);
        if (!bytes.has(record, 56) || bytes.le(record, 4) != 0x06064b50) return fail(std::string(inconsistent));
        if (bytes.le(record + 16, 4) != 0 || bytes.le(record + 20, 4) != 0) return fail("Multi-disk zip archives not supported");
        count = bytes.le(record + 32, 8);
        directory_size = bytes.le(record + 40, 8);
        directory_offset = bytes.le(record + 48, 8);
    }
    if (!bytes.has(directory_offset, directory_size)) return fail(std::string(inconsistent));

    auto state = std::make_unique<State>();
    state->archive = archive;
    std::uint64_t at = directory_offset;
    const std::uint64_t directory_end = directory_offset + directory_size;
    // Each central record takes at least 46 bytes, which bounds a forged count.
    if (count > directory_size / 46) return fail(std::string(inconsistent));
    state->entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 46 > directory_end || bytes.le(at, 4) != 0x02014b50) return fail(std::string(inconsistent));
        const std::uint64_t flags = bytes.le(at + 8, 2);
        const std::uint64_t name_length = bytes.le(at + 28, 2), extra_length = bytes.le(at + 30, 2),
                            comment_length = bytes.le(at + 32, 2);
        if (at + 46 + name_length + extra_length + comment_length > directory_end) return fail(std::string(inconsistent));
        Entry entry;
        entry.info.method = static_cast<std::uint16_t>(bytes.le(at + 10, 2));
        // Bit 0: encrypted; bit 6: strong encryption.
        entry.info.encrypted = (flags & 0x41) != 0;
        entry.crc = static_cast<std::uint32_t>(bytes.le(at + 16, 4));
        entry.compressedSize = bytes.le(at + 20, 4);
        entry.size = bytes.le(at + 24, 4);
        entry.localOffset = bytes.le(at + 42, 4);
        const auto name = bytes.slice(at + 46, name_length);
        entry.info.name = entry_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                                     (flags & 0x800) != 0);
        if (!apply_zip64_extra(bytes, at + 46 + name_length, extra_length, entry, entry.size == 0xFFFFFFFF,
                               entry.compressedSize == 0xFFFFFFFF, entry.localOffset == 0xFFFFFFFF)) {
            return fail(std::string(inconsistent));
        }
        state->entries.push_back(std::move(entry));
        at += 46 + name_length + extra_length + comment_length;
    }
    return ZipReader(std::move(state));
}

std::size_t ZipReader::size() const { return state_->entries.size(); }

Result<ZipEntryInfo> ZipReader::entry(std::size_t index) const { return state_->entries.at(index).info; }

Result<void> ZipReader::read(std::size_t index, const Sink& sink) const {
    const Entry& entry = state_->entries.at(index);
    const Bytes bytes(state_->archive);
    const std::uint64_t local = entry.localOffset;
    if (!bytes.has(local, 30) || bytes.le(local, 4) != 0x04034b50) return zip_invalid(inconsistent);
    const std::uint64_t data = local + 30 + bytes.le(local + 26, 2) + bytes.le(local + 28, 2);
    if (entry.info.method != 0 || entry.compressedSize != entry.size) return zip_invalid(inconsistent);
    if (!bytes.has(data, entry.size)) return zip_invalid(inconsistent);
    const auto content = bytes.slice(data, entry.size);
    if (crc32_update(0, content) != entry.crc) return zip_invalid("CRC error");
    constexpr std::size_t chunk = 1 << 20;
    for (std::size_t offset = 0; offset < content.size(); offset += chunk) {
        TRY(sink(content.subspan(offset, std::min(chunk, content.size() - offset))));
    }
    return {};
}

}  // namespace velmora::update
