// A reader for archives of stored entries (PKWARE APPNOTE, with Zip64 sizes and
// offsets), kept beside libzip for its tests. Entries are checked against the central
// directory and their CRC-32; nothing is decompressed.
#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "update/install/zip_directory.hpp"
#include "update/install/zip_reader.hpp"

namespace velmora::update {

const std::string_view zip_reader_kind = "built-in";

namespace {

constexpr std::string_view inconsistent = "Zip archive inconsistent";

// Built at compile time: entry i is byte i's remainder after eight shift steps, each xoring in the
// constant when the low bit is set, so crc32_update handles a whole byte with one lookup.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

// Inverting on entry and exit lets calls chain: crc32_update(crc32_update(0, a), b) equals
// crc32_update(0, ab), and a start of 0 acts as the all-ones register. With no bytes the crc comes
// back unchanged, so an empty entry gives 0.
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

// Flagged names are UTF-8; others are read as UTF-8 when they are valid, else as code page 437.
std::string entry_name(std::string_view raw, bool utf8_flag) {
    // A flagged name is kept as is, even when its bytes are not valid UTF-8. Otherwise each byte
    // below 0x80 stays itself and each higher byte b comes from cp437_high[b - 0x80], so 0x81
    // becomes cp437_high[1] encoded as UTF-8.
    if (utf8_flag || utf8::is_valid(raw)) return std::string(raw);
    std::string out;
    for (const char ch : raw) {
        const auto b = static_cast<std::uint8_t>(ch);
        utf8::append(out, b < 0x80 ? char32_t(b) : char32_t(cp437_high[b - 0x80]));
    }
    return out;
}

}  // namespace

// Holds only a view of the caller's bytes, so they must outlive the reader; entries are the
// central directory as parsed by read_zip_directory.
struct ZipReader::State {
    std::span<const std::uint8_t> archive;
    std::vector<ZipDirectoryEntry> entries;
};

ZipReader::ZipReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

// The layout check needs the parsed directory, so it runs second; either failure returns before
// any state is built.
Result<ZipReader> ZipReader::open(std::span<const std::uint8_t> archive) {
    ZipDirectory directory = TRY(read_zip_directory(archive));
    TRY(check_zip_layout(directory, archive));
    auto state = std::make_unique<State>();
    state->archive = archive;
    state->entries = std::move(directory.entries);
    return ZipReader(std::move(state));
}

std::size_t ZipReader::size() const { return state_->entries.size(); }

Result<ZipEntryInfo> ZipReader::entry(std::size_t index) const {
    // at() throws std::out_of_range for an index not below size() instead of returning an error.
    const ZipDirectoryEntry& entry = state_->entries.at(index);
    ZipEntryInfo info;
    // Bit 11: the name is UTF-8.
    info.name = entry_name(entry.rawName, (entry.flags & 0x800) != 0);
    info.method = entry.method;
    // Bit 0: encrypted; bit 6: strong encryption.
    info.encrypted = (entry.flags & 0x41) != 0;
    info.system = static_cast<std::uint8_t>(entry.versionMadeBy >> 8);
    info.attributes = entry.externalAttributes;
    return info;
}

Result<void> ZipReader::read(std::size_t index, const Sink& sink) const {
    const ZipDirectoryEntry& entry = state_->entries.at(index);
    const ZipBytes bytes(state_->archive);
    const std::uint64_t data = TRY(zip_entry_data_offset(bytes, entry));
    // The data offset comes from the entry's local header. Only stored entries, whose two sizes
    // must match, are accepted, and their bytes must lie wholly inside the archive.
    if (entry.method != 0 || entry.compressedSize != entry.size) return zip_invalid(inconsistent);
    if (!bytes.has(data, entry.size)) return zip_invalid(inconsistent);
    const auto content = bytes.slice(data, entry.size);
    // The CRC covers the whole entry before the first chunk goes out, so a sink never receives
    // bytes of an entry that fails it.
    if (crc32_update(0, content) != entry.crc) return zip_invalid("CRC error");
    // With 1 MiB chunks a 2.5 MiB entry gives calls of 1, 1 and 0.5 MiB. An empty entry never
    // reaches the sink, and the first sink error ends the loop and is returned unchanged.
    constexpr std::size_t chunk = 1 << 20;
    for (std::size_t offset = 0; offset < content.size(); offset += chunk) {
        TRY(sink(content.subspan(offset, std::min(chunk, content.size() - offset))));
    }
    return {};
}

}  // namespace velmora::update
