// How much physical memory the machine has.
#pragma once

#include <cstdint>
#include <optional>

namespace velmora::os {

// In bytes: sysconf(_SC_PHYS_PAGES) pages of _SC_PAGESIZE on POSIX, GlobalMemoryStatusEx
// on Windows; none when the system does not say.
std::optional<std::uint64_t> physical_memory_size() noexcept;

}  // namespace velmora::os
