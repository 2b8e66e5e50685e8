/*
 * Multiplies the page count by the page size, both from sysconf, and gives none when either is
 * unknown.
 */
#include "platform/os/physical_memory.hpp"

#include <unistd.h>

namespace velmora::os {

std::optional<std::uint64_t> physical_memory_size() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(pages), size = static_cast<std::uint64_t>(page);
    // Saturates at the largest value instead of wrapping when the product overflows.
    return count > UINT64_MAX / size ? UINT64_MAX : count * size;
}

}  // namespace velmora::os
