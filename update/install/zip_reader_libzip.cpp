#include <zip.h>

#include <array>

#include "update/install/zip_reader.hpp"

namespace velmora::update {

struct ZipReader::State {
    zip_t* archive = nullptr;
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

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(std::span<const std::uint8_t> archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the bytes: they outlive the reader in every caller.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) return fail(error_text(&error));
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (opened == nullptr) {
        zip_source_free(source);
        return fail(error_text(&error));
    }
    zip_error_fini(&error);
    auto state = std::make_unique<State>();
    state->archive = opened;
    return ZipReader(std::move(state));
}

std::size_t ZipReader::size() const { return static_cast<std::size_t>(zip_get_num_entries(state_->archive, 0)); }

Result<ZipEntryInfo> ZipReader::entry(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(state_->archive, index, ZIP_FL_ENC_GUESS, &stat) != 0) {
        return fail(zip_error_strerror(zip_get_error(state_->archive)));
    }
    ZipEntryInfo info;
    info.name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
    info.method = static_cast<std::uint16_t>(stat.comp_method);
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE;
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
