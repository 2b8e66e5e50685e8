// The downloaded release, held in one contiguous block of memory that grows chunk
// by chunk without the bytes already received being copied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "platform/os/virtual_memory.hpp"

namespace velmora::update {

class ReleaseBuffer {
public:
    // Takes the bytes of the buffer in order, in pieces of any size.
    using Reader = std::function<void(std::span<const std::uint8_t>)>;

    // Holds at most `limit` bytes: an append that would pass it fails.
    explicit ReleaseBuffer(std::size_t limit = SIZE_MAX) noexcept;
    ~ReleaseBuffer();

    ReleaseBuffer(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer& operator=(ReleaseBuffer&& other) noexcept;
    ReleaseBuffer(const ReleaseBuffer&) = delete;
    ReleaseBuffer& operator=(const ReleaseBuffer&) = delete;

    // The length the sender announced, taken as a hint only: where the OS can, a thread
    // backs the pages ahead of the bytes received with memory, never more than a
    // bounded window beyond them and never past `total`. Call it before the first append.
    void expect(std::uint64_t total);

    // Hands every byte of the buffer, those held and those appended later, to `reader`
    // once, on a thread of its own that follows the writer (or within append where no
    // thread can be had). read_end waits for it to catch up and ends it.
    void read(Reader reader);
    void read_end();

    // On failure (past the limit, or memory refused) the bytes appended so far stay as they were.
    Result<void> append(std::span<const std::uint8_t> chunk);

    std::span<const std::uint8_t> bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(block_.base), size_};
    }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return block_.size; }

    // Gives the memory back to the OS at once; the buffer is empty afterwards and a
    // reader gets nothing more.
    void release() noexcept;

private:
    class Helpers;

    Helpers& helpers();
    Result<void> grow(std::size_t needed);

    os::VirtualBlock block_;
    std::size_t limit_;
    std::size_t size_ = 0;
    std::uint64_t expected_ = 0;  // the announced total; 0 when none
    bool prefaulting_ = false;
    Reader inline_reader_;  // a reader without a thread, called by append
    std::unique_ptr<Helpers> helpers_;
};

}  // namespace velmora::update
