#include "update/install/zip_extract.hpp"

#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/new_file.hpp"
#include "update/install/zip_reader.hpp"

namespace velmora::update {

namespace {

constexpr std::string_view unsupported_prefix = "unsupported Zip archive: ";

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

Result<std::filesystem::path> zip_entry_path(std::string_view name) {
    const auto unsafe = [&] { return zip_invalid("unsafe entry name \"" + std::string(name) + "\""); };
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

Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder) {
    auto opened = ZipReader::open(archive);
    if (!opened) return zip_invalid(opened.error().text());
    const ZipReader& reader = *opened;

    struct Planned {
        std::filesystem::path target;
        bool folder;
    };
    std::vector<Planned> plan;
    plan.reserve(reader.size());
    for (std::size_t i = 0; i < reader.size(); ++i) {
        auto info = reader.entry(i);
        if (!info) return zip_invalid(info.error().text());
        const bool is_folder = info->name.ends_with('/');
        // A folder entry has no data to decompress, whatever method it names.
        if (!is_folder && info->method != 0) return fail(std::string(unsupported_prefix) + "Compression method not supported");
        if (info->encrypted) return fail(std::string(unsupported_prefix) + "Encryption method not supported");
        plan.push_back({folder / TRY(zip_entry_path(info->name)), is_folder});
    }

    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].folder) {
            TRY(make_folders(plan[i].target));
            continue;
        }
        TRY(make_folders(plan[i].target.parent_path()));
        os::NewFile file = TRY(os::NewFile::create(plan[i].target));
        auto copied = reader.read(i, [&](std::span<const std::uint8_t> chunk) { return file.write(std::as_bytes(chunk)); });
        if (!copied) return fail(copied.error());  // the file is removed with `file`
        TRY(file.close());
    }
    return {};
}

}  // namespace velmora::update
