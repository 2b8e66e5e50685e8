#include "platform/os/virtual_memory.hpp"

#include <windows.h>

#include <cstring>
#include <string>
#include <system_error>

namespace velmora::os {

namespace {

// Address space is plentiful on 64-bit Windows, so one generous reservation lets
// almost every block grow by committing pages in place.
constexpr std::size_t reservation_default = sizeof(void*) >= 8 ? (std::size_t{64} << 30) : (std::size_t{256} << 20);

std::size_t allocation_granularity() noexcept {
    static const std::size_t granularity = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwAllocationGranularity);
    }();
    return granularity;
}

bool size_round_up(std::size_t size, std::size_t unit, std::size_t& rounded) noexcept {
    if (size > SIZE_MAX - (unit - 1)) return false;
    rounded = (size + unit - 1) / unit * unit;
    return true;
}

std::unexpected<Error> memory_error(std::size_t size, DWORD code) {
    return fail("Unable to obtain " + std::to_string(size) + " bytes of memory: " +
                std::system_category().message(static_cast<int>(code)));
}

// Reserves at least `minimum` bytes of address space (preferring the generous default)
// and commits the first `commit` bytes.
Result<VirtualBlock> block_reserve(std::size_t minimum, std::size_t commit) {
    std::size_t wanted = minimum;
    if (wanted < reservation_default) wanted = reservation_default;
    void* base = ::VirtualAlloc(nullptr, wanted, MEM_RESERVE, PAGE_NOACCESS);
    if (base == nullptr && wanted != minimum) {
        wanted = minimum;
        base = ::VirtualAlloc(nullptr, wanted, MEM_RESERVE, PAGE_NOACCESS);
    }
    if (base == nullptr) return memory_error(commit, ::GetLastError());
    if (::VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        const DWORD code = ::GetLastError();
        ::VirtualFree(base, 0, MEM_RELEASE);
        return memory_error(commit, code);
    }
    return VirtualBlock{static_cast<std::byte*>(base), commit, wanted};
}

}  // namespace

std::size_t virtual_page_size() noexcept {
    static const std::size_t page = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return page;
}

Result<VirtualBlock> virtual_block_allocate(std::size_t size) {
    std::size_t commit = 0;
    std::size_t reserve = 0;
    if (size == 0 || !size_round_up(size, virtual_page_size(), commit) ||
        !size_round_up(commit, allocation_granularity(), reserve))
        return memory_error(size, ERROR_NOT_ENOUGH_MEMORY);
    return block_reserve(reserve, commit);
}

Result<void> virtual_block_grow(VirtualBlock& block, std::size_t size) {
    if (size <= block.size) return {};
    if (block.base == nullptr) {
        block = TRY(virtual_block_allocate(size));
        return {};
    }
    std::size_t commit = 0;
    if (!size_round_up(size, virtual_page_size(), commit)) return memory_error(size, ERROR_NOT_ENOUGH_MEMORY);
    if (commit <= block.reserved) {
        if (::VirtualAlloc(block.base + block.size, commit - block.size, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            return memory_error(size, ::GetLastError());
        block.size = commit;
        return {};
    }
    // Past the reservation Windows cannot move pages, so the bytes are copied once
    // into a reservation at least twice as large.
    std::size_t reserve = 0;
    const std::size_t doubled = block.reserved > SIZE_MAX / 2 ? commit : block.reserved * 2;
    if (!size_round_up(commit > doubled ? commit : doubled, allocation_granularity(), reserve))
        return memory_error(size, ERROR_NOT_ENOUGH_MEMORY);
    VirtualBlock grown = TRY(block_reserve(reserve, commit));
    std::memcpy(grown.base, block.base, block.size);
    virtual_block_release(block);
    block = grown;
    return {};
}

void virtual_block_discard(VirtualBlock& block, std::size_t offset, std::size_t length) noexcept {
    const auto [begin, end] = whole_pages_inside(block, offset, length);
    // Decommitted pages stay reserved, inside the block; they are never touched again.
    if (begin < end) ::VirtualFree(block.base + begin, end - begin, MEM_DECOMMIT);
}

void virtual_block_release(VirtualBlock& block) noexcept {
    if (block.base != nullptr) ::VirtualFree(block.base, 0, MEM_RELEASE);
    block = VirtualBlock{};
}

// Windows can only fault committed pages in by touching them, which would race with
// the thread that writes them.
bool virtual_memory_prefault(std::byte*, std::size_t) noexcept { return false; }

}  // namespace velmora::os
