/*
 * Maps private anonymous pages with mmap and grows them with mremap, which may move them. Pages go
 * back to the kernel through madvise. Sizes are rounded up to whole pages, and size always equals
 * reserved here, so release unmaps exactly what was mapped. Huge pages are requested after each
 * map and remap.
 */
#include "platform/os/virtual_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace velmora::os {

namespace {

bool size_round_to_pages(std::size_t size, std::size_t& rounded) noexcept {
    const std::size_t page = virtual_page_size();
    // Refuses sizes whose rounding would overflow; with 4096-byte pages, any size above SIZE_MAX -
    // 4095.
    if (size > SIZE_MAX - (page - 1)) return false;
    // With 4096-byte pages, 5000 becomes 8192.
    rounded = (size + page - 1) / page * page;
    return true;
}

// Huge pages where the kernel offers them: a release arrives at network speed, and
// one fault per 4 KiB page costs more than the transfer on some virtual machines.
void advise_huge_pages([[maybe_unused]] void* base, [[maybe_unused]] std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    ::madvise(base, size, MADV_HUGEPAGE);
#endif
}

std::unexpected<Error> memory_error(std::size_t size, int code) {
    return fail("Unable to obtain " + std::to_string(size) + " bytes of memory: " +
                std::system_category().message(code));
}

}  // namespace

std::size_t virtual_page_size() noexcept {
    static const std::size_t page = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        // Falls back to 4096 when sysconf gives no page size.
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    return page;
}

Result<VirtualBlock> virtual_block_allocate(std::size_t size) {
    std::size_t rounded = 0;
    // A zero size is reported as ENOMEM, the same as an overflow.
    if (size == 0 || !size_round_to_pages(size, rounded)) return memory_error(size, ENOMEM);
    void* base = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return memory_error(size, errno);
    advise_huge_pages(base, rounded);
    return VirtualBlock{static_cast<std::byte*>(base), rounded, rounded};
}

Result<void> virtual_block_grow(VirtualBlock& block, std::size_t size) {
    // Never shrinks: a size that is equal or smaller changes nothing.
    if (size <= block.size) return {};
    // An empty block has nothing to remap, so it is allocated fresh.
    if (block.base == nullptr) {
        block = TRY(virtual_block_allocate(size));
        return {};
    }
    std::size_t rounded = 0;
    if (!size_round_to_pages(size, rounded)) return memory_error(size, ENOMEM);
    // MREMAP_MAYMOVE relocates the page-table entries when the range cannot grow in place.
    void* base = ::mremap(block.base, block.size, rounded, MREMAP_MAYMOVE);
    // A failed mremap leaves the old mapping as it was, so block keeps its values.
    if (base == MAP_FAILED) return memory_error(size, errno);
    advise_huge_pages(base, rounded);
    block = VirtualBlock{static_cast<std::byte*>(base), rounded, rounded};
    return {};
}

void virtual_block_discard(VirtualBlock& block, std::size_t offset, std::size_t length) noexcept {
    const auto [begin, end] = whole_pages_inside(block, offset, length);
    if (begin < end) ::madvise(block.base + begin, end - begin, MADV_DONTNEED);
}

void virtual_block_release(VirtualBlock& block) noexcept {
    // Unmaps reserved bytes, which here always equals size.
    if (block.base != nullptr) ::munmap(block.base, block.reserved);
    block = VirtualBlock{};
}

bool virtual_memory_prefault([[maybe_unused]] std::byte* begin, [[maybe_unused]] std::size_t length) noexcept {
#ifdef MADV_POPULATE_WRITE
    // Linux 5.14 and later; older kernels answer EINVAL.
    return ::madvise(begin, length, MADV_POPULATE_WRITE) == 0;
#else
    // Built without MADV_POPULATE_WRITE, prefaulting is never attempted.
    return false;
#endif
}

}  // namespace velmora::os
