// Our reader of stored zip entries (the Windows build's) and the entry-name rule,
// on arbitrary archives: nothing may read out of bounds, and every accepted name
// must stay inside the destination folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "update/install/zip_extract.hpp"
#include "update/install/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::update;
    auto reader = ZipReader::open(std::span(data, size));
    if (!reader) return 0;
    for (std::size_t i = 0; i < reader->size(); ++i) {
        const auto info = reader->entry(i);
        if (!info) continue;
        if (const auto path = zip_entry_path(info->name)) {
            for (const auto& part : *path) {
                if (part == ".." || part.has_root_name() || part.has_root_directory()) std::abort();
            }
        }
        std::size_t total = 0;
        (void)reader->read(i, [&](std::span<const std::uint8_t> chunk) -> velmora::Result<void> {
            total += chunk.size();
            if (total > size) std::abort();  // stored data cannot exceed the archive
            return {};
        });
    }
    return 0;
}
