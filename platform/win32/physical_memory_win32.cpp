/*
 * Reports total physical memory in bytes, or nothing when the system query fails or reports zero.
 */
#include "platform/os/physical_memory.hpp"

#include <windows.h>

namespace velmora::os {

std::optional<std::uint64_t> physical_memory_size() noexcept {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength to be set to the structure's size.
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return std::nullopt;
    return status.ullTotalPhys;
}

}  // namespace velmora::os
