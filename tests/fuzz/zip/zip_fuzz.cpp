// The zip reader and the judgement of a whole archive, on arbitrary bytes: nothing may read out of bounds, every accepted name must stay inside
// the destination folder, and an archive judged fit has one entry per name on Windows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

#include "update/install/windows_names.hpp"
#include "update/install/zip_extract.hpp"
#include "update/install/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::update;
    const std::span archive(data, size);
    auto reader = ZipReader::open(archive);
    if (!reader) return 0;
    for (std::size_t i = 0; i < reader->size(); ++i) {
        const auto info = reader->entry(i);
        if (!info) continue;
        if (const auto path = zip_entry_path(info->name)) {
            for (const auto& part : *path) {
                if (part == ".." || part.has_root_name() || part.has_root_directory()) std::abort();
            }
        }
        // Only stored entries are ever read; libzip would inflate the others.
        if (info->method != 0) continue;
        std::size_t total = 0;
        (void)reader->read(i, [&](std::span<const std::uint8_t> chunk) -> velmora::Result<void> {
            total += chunk.size();
            if (total > size) std::abort();  // stored data cannot exceed the archive
            return {};
        });
    }
    if (const auto extraction = plan_zip_extraction(archive)) {
        std::set<std::string> top;
        for (const std::string_view name : extraction->top_level_files())
            if (!top.insert(windows_name_fold(name)).second) std::abort();
    }
    return 0;
}
