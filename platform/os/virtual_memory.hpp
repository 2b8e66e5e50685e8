// Anonymous read-write memory taken from the OS page by page, which can grow
// without its bytes being copied (page tables move, not the data).
#pragma once

#include <cstddef>

#include "base/result.hpp"

namespace velmora::os {

struct VirtualBlock {
    std::byte* base = nullptr;
    std::size_t size = 0;      // usable bytes, a whole number of pages
    std::size_t reserved = 0;  // address space held for growth, at least `size`
};

std::size_t virtual_page_size() noexcept;

// Zero-filled memory of at least `size` bytes (size > 0). Pages cost physical
// memory only once touched.
Result<VirtualBlock> virtual_block_allocate(std::size_t size);

// Makes `block` at least `size` bytes long, keeping its contents; `base` may change.
// On failure the block is left as it was and still owned by the caller.
Result<void> virtual_block_grow(VirtualBlock& block, std::size_t size);

// Gives the pages that lie wholly inside [offset, offset + length) back to the OS; their
// bytes may not be read again, and the block is not to grow any more.
void virtual_block_discard(VirtualBlock& block, std::size_t offset, std::size_t length) noexcept;

struct PageSpan {
    std::size_t begin = 0;  // byte offsets in the block, page-aligned
    std::size_t end = 0;
};

// The pages of `block` that lie wholly inside [offset, offset + length); empty when there is
// none or the range leaves the block.
inline PageSpan whole_pages_inside(const VirtualBlock& block, std::size_t offset, std::size_t length) noexcept {
    const std::size_t page = virtual_page_size();
    if (offset > block.size || length > block.size - offset) return {};
    const std::size_t begin = (offset + page - 1) / page * page;
    const std::size_t end = (offset + length) / page * page;
    return begin < end ? PageSpan{begin, end} : PageSpan{};
}

// Returns the memory to the OS; the block becomes empty. Safe on an empty block.
void virtual_block_release(VirtualBlock& block) noexcept;

// Backs the pages of [begin, begin + length) (page-aligned, inside one block) with memory
// now, leaving their bytes as they are, so that the first write there takes no fault.
// Other threads may read and write the range meanwhile. False where the OS cannot do it
// without writing the pages itself; nothing has changed then.
bool virtual_memory_prefault(std::byte* begin, std::size_t length) noexcept;

}  // namespace velmora::os
