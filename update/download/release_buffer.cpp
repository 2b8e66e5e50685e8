#include "update/download/release_buffer.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace velmora::update {

namespace {

// Large enough that small releases need one allocation, small enough not to matter.
constexpr std::size_t capacity_initial = std::size_t{1} << 20;

}  // namespace

ReleaseBuffer::ReleaseBuffer(ReleaseBuffer&& other) noexcept
    : block_(std::exchange(other.block_, {})), size_(std::exchange(other.size_, 0)) {}

ReleaseBuffer& ReleaseBuffer::operator=(ReleaseBuffer&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, {});
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Result<void> ReleaseBuffer::append(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return {};
    if (chunk.size() > SIZE_MAX - size_)
        return fail("The release is too large to be held in memory (more than " + std::to_string(SIZE_MAX) +
                    " bytes)");
    const std::size_t needed = size_ + chunk.size();
    if (needed > block_.size) {
        // Doubling keeps the number of remaps logarithmic; pages never written stay
        // unbacked, so the resident size follows the bytes received.
        std::size_t wanted = block_.size > SIZE_MAX / 2 ? needed : block_.size * 2;
        if (wanted < capacity_initial) wanted = capacity_initial;
        if (wanted < needed) wanted = needed;
        // The OS may refuse a doubled block that it would grant at the exact size.
        if (!os::virtual_block_grow(block_, wanted)) TRY(os::virtual_block_grow(block_, needed));
    }
    std::memcpy(block_.base + size_, chunk.data(), chunk.size());
    size_ = needed;
    return {};
}

void ReleaseBuffer::release() noexcept {
    os::virtual_block_release(block_);
    size_ = 0;
}

}  // namespace velmora::update
