#include "update/install/zip_extract.hpp"

#include <cctype>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/os/new_file.hpp"
#include "update/install/zip_reader.hpp"

namespace velmora::update {

namespace {

bool is_drive(std::string_view component) {
    return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) && component[1] == ':';
}

Result<void> make_folders(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace

std::string zip_quoted_name(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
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
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return unsafe();
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view component = name.substr(start, end - start);
        if (component == ".." || is_drive(component)) return unsafe();
        start = end + 1;
    }
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

ZipExtraction::ZipExtraction(std::unique_ptr<ZipReader> reader, std::vector<Planned> plan) noexcept
    : reader_(std::move(reader)), plan_(std::move(plan)) {}
ZipExtraction::ZipExtraction(ZipExtraction&&) noexcept = default;
ZipExtraction::~ZipExtraction() = default;

Result<ZipExtraction> plan_zip_extraction(std::span<const std::uint8_t> archive) {
    auto reader = std::make_unique<ZipReader>(TRY(ZipReader::open(archive)));
    std::vector<ZipExtraction::Planned> plan;
    plan.reserve(reader->size());
    for (std::size_t i = 0; i < reader->size(); ++i) {
        const ZipEntryInfo info = TRY(reader->entry(i));
        const bool is_folder = info.name.ends_with('/');
        // A folder entry has no data to decompress, whatever method it names.
        if (!is_folder && info.method != 0) return zip_unsupported("Compression method not supported");
        if (info.encrypted) return zip_unsupported("Encryption method not supported");
        plan.push_back({TRY(zip_entry_path(info.name)), is_folder});
    }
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
        TRY(make_folders(target.parent_path()));
        os::NewFile file = TRY(os::NewFile::create(target));
        auto copied = extraction.reader_->read(i, [&](std::span<const std::uint8_t> chunk) {
            return file.write(std::as_bytes(chunk));
        });
        if (!copied) return fail(copied.error());  // the file is removed with `file`
        TRY(file.close());
    }
    return {};
}

Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder) {
    const ZipExtraction extraction = TRY(plan_zip_extraction(archive));
    return write_zip_extraction(extraction, folder);
}

}  // namespace velmora::update
