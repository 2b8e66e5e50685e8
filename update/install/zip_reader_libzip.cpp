// The zip reader on libzip. libzip hands out names as C strings, without the NUL bytes
// they may hold, and reads entries wherever the directory points; so the directory is
// also read as stored (zip_directory.hpp), held to agree with libzip's, and its layout
// checked.
#include <zip.h>

#include <array>

#include "update/install/zip_directory.hpp"
#include "update/install/zip_reader.hpp"

namespace velmora::update {

struct ZipReader::State {
    zip_t* archive = nullptr;
    std::vector<std::string> rawNames;  // as stored, NUL bytes included
    ~State() {
        if (archive != nullptr) zip_discard(archive);
    }
};

namespace {

std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

// libzip's raw name of an entry: the stored one cut at a NUL byte, or with each NUL
// turned into a space, as libzip 1.7 does.
bool same_name(std::string_view libzip, std::string_view stored) {
    if (stored.substr(0, stored.find('\0')) == libzip) return true;
    if (libzip.size() != stored.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (libzip[i] != (stored[i] == '\0' ? ' ' : stored[i])) return false;
    }
    return true;
}

// libzip's view of each entry matches the directory as stored.
bool same_entries(zip_t* archive, const ZipDirectory& directory) {
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(directory.entries.size())) return false;
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const ZipDirectoryEntry& stored = directory.entries[i];
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0) return false;
        const std::string_view name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
        if (stat.size != stored.size || stat.comp_size != stored.compressedSize || stat.crc != stored.crc ||
            !same_name(name, stored.rawName)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(std::span<const std::uint8_t> archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the bytes: they outlive the reader in every caller.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) return zip_invalid(error_text(&error));
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (opened == nullptr) {
        zip_source_free(source);
        return zip_invalid(error_text(&error));
    }
    zip_error_fini(&error);
    auto state = std::make_unique<State>();
    state->archive = opened;

    ZipDirectory directory = TRY(read_zip_directory(archive));
    if (!same_entries(opened, directory)) return zip_invalid("Zip archive inconsistent");
    TRY(check_zip_layout(directory, archive));
    state->rawNames.reserve(directory.entries.size());
    for (auto& entry : directory.entries) state->rawNames.push_back(std::move(entry.rawName));
    return ZipReader(std::move(state));
}

std::size_t ZipReader::size() const { return static_cast<std::size_t>(zip_get_num_entries(state_->archive, 0)); }

Result<ZipEntryInfo> ZipReader::entry(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(state_->archive, index, ZIP_FL_ENC_GUESS, &stat) != 0) {
        return zip_invalid(zip_error_strerror(zip_get_error(state_->archive)));
    }
    ZipEntryInfo info;
    info.name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
    // The whole stored name, for extraction to refuse: libzip's has lost its NUL.
    if (const std::string& raw = state_->rawNames.at(index); raw.find('\0') != std::string::npos) info.name = raw;
    info.method = static_cast<std::uint16_t>(stat.comp_method);
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(state_->archive, index, 0, &system, &attributes) != 0) {
        return zip_invalid(zip_error_strerror(zip_get_error(state_->archive)));
    }
    info.system = system;
    info.attributes = attributes;
    return info;
}

Result<void> ZipReader::read(std::size_t index, const Sink& sink) const {
    zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
    if (file == nullptr) return zip_invalid(zip_error_strerror(zip_get_error(state_->archive)));
    std::array<std::uint8_t, 64 * 1024> buffer;
    Result<void> result;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            result = zip_invalid(zip_error_strerror(zip_file_get_error(file)));
            break;
        }
        if (got == 0) break;
        result = sink(std::span(buffer.data(), static_cast<std::size_t>(got)));
        if (!result) break;
    }
    zip_fclose(file);
    return result;
}

}  // namespace velmora::update
