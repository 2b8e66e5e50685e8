// The downloaded release, held in one contiguous block of memory that grows chunk
// by chunk without the bytes already received being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "platform/os/virtual_memory.hpp"

namespace velmora::update {

class ReleaseBuffer {
public:
    ReleaseBuffer() noexcept;
    ~ReleaseBuffer();

    ReleaseBuffer(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer& operator=(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer(const ReleaseBuffer&) = delete;
    ReleaseBuffer& operator=(const ReleaseBuffer&) = delete;

    // The length the sender announced, taken as a hint only: where the OS can, a thread
    // backs the pages ahead of the bytes received with memory, never more than a
    // bounded window beyond them and never past `total`. Call it before the first append.
    void expect(std::uint64_t total);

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
    class Prefault;

    Result<void> grow(std::size_t needed);

    os::VirtualBlock block_;
    std::size_t size_ = 0;
    std::uint64_t expected_ = 0;  // the announced total; 0 when none
    std::unique_ptr<Prefault> prefault_;
};

}  // namespace velmora::update
