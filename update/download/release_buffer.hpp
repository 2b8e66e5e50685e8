// The downloaded release, held in one contiguous block of memory that grows chunk
// by chunk without the bytes already received being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "platform/os/virtual_memory.hpp"

namespace velmora::update {

class ReleaseBuffer {
public:
    ReleaseBuffer() noexcept = default;
    ~ReleaseBuffer() { release(); }

    ReleaseBuffer(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer& operator=(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer(const ReleaseBuffer&) = delete;
    ReleaseBuffer& operator=(const ReleaseBuffer&) = delete;

    // On failure the bytes appended so far stay as they were.
    Result<void> append(std::span<const std::uint8_t> chunk);

    std::span<const std::uint8_t> bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(block_.base), size_};
    }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return block_.size; }

    // Gives the memory back to the OS at once; the buffer is empty afterwards.
    void release() noexcept;

private:
    os::VirtualBlock block_;
    std::size_t size_ = 0;
};

}  // namespace velmora::update
