#include "update/download/release_buffer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/thread.hpp"

namespace velmora::update {

namespace {

// Large enough that small releases need one allocation, small enough not to matter.
constexpr std::size_t capacity_initial = std::size_t{1} << 20;

// How far ahead of the writer pages are backed, and how much at a time. The window
// bounds what a false announcement can cost; a step bounds how long a growth waits.
constexpr std::size_t prefault_window = std::size_t{64} << 20;
constexpr std::size_t prefault_step = std::size_t{4} << 20;
// Smaller releases arrive before a thread would be of use.
constexpr std::uint64_t prefault_minimum = std::uint64_t{8} << 20;
constexpr std::size_t prefault_stack = std::size_t{64} << 10;

}  // namespace

// Fresh pages fault one by one as the writer first touches them, and on some virtual
// machines that costs more than receiving the bytes. This thread backs them ahead of
// the writer instead; the writer only waits for it while the block moves.
class ReleaseBuffer::Prefault {
public:
    explicit Prefault(std::size_t end) : end_(end) {}
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;

    ~Prefault() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        os::join_native_thread(thread_);
    }

    // None when no thread can be had: the writer then faults its pages in itself.
    static std::unique_ptr<Prefault> start(std::size_t end) {
        auto prefault = std::make_unique<Prefault>(end);
        auto thread = os::spawn_native_thread("velmora-prefault", prefault_stack,
                                              [self = prefault.get()] { self->run(); });
        if (!thread) return nullptr;
        prefault->thread_ = *thread;
        return prefault;
    }

    // Runs `resize`, which may move `block`, while no step is under way.
    template <class Resize>
    Result<void> resize_paused(os::VirtualBlock& block, Resize resize) {
        Result<void> resized;
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [&] { return !busy_; });
            resized = resize();
            base_ = block.base;
            capacity_ = block.size;
        }
        wake_.notify_one();
        return resized;
    }

    void written(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            written_ = size;
        }
        wake_.notify_one();
    }

private:
    // The next range to back: from what is written or backed already, up to the window,
    // the block's end and the announced end, whichever comes first.
    bool step_next(std::size_t& from, std::size_t& length) const {
        const std::size_t page = os::virtual_page_size();
        const std::size_t ahead = written_ > SIZE_MAX - prefault_window ? SIZE_MAX : written_ + prefault_window;
        const std::size_t limit = std::min({capacity_, end_, ahead}) / page * page;
        from = std::max(done_, written_ / page * page);
        if (from >= limit) return false;
        length = std::min(limit - from, prefault_step);
        return true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t from = 0;
            std::size_t length = 0;
            wake_.wait(lock, [&] { return stop_ || step_next(from, length); });
            if (stop_) return;
            std::byte* const begin = base_ + from;
            busy_ = true;
            lock.unlock();
            const bool backed = os::virtual_memory_prefault(begin, length);
            lock.lock();
            busy_ = false;
            idle_.notify_all();
            if (!backed) return;
            done_ = from + length;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread waits for room ahead
    std::condition_variable idle_;  // a growth waits for the step under way
    std::byte* base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t written_ = 0;
    std::size_t done_ = 0;  // backed up to here; the pages move with the block
    const std::size_t end_;
    bool busy_ = false;
    bool stop_ = false;
    os::NativeThread thread_;
};

ReleaseBuffer::ReleaseBuffer() noexcept = default;

ReleaseBuffer::~ReleaseBuffer() { release(); }

ReleaseBuffer::ReleaseBuffer(ReleaseBuffer&& other) noexcept
    : block_(std::exchange(other.block_, {})),
      size_(std::exchange(other.size_, 0)),
      expected_(std::exchange(other.expected_, 0)),
      prefault_(std::move(other.prefault_)) {}

ReleaseBuffer& ReleaseBuffer::operator=(ReleaseBuffer&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, {});
        size_ = std::exchange(other.size_, 0);
        expected_ = std::exchange(other.expected_, 0);
        prefault_ = std::move(other.prefault_);
    }
    return *this;
}

void ReleaseBuffer::expect(std::uint64_t total) {
    expected_ = total;
    if (total >= prefault_minimum && !prefault_ && size_ == 0)
        prefault_ = Prefault::start(static_cast<std::size_t>(std::min<std::uint64_t>(total, SIZE_MAX)));
}

Result<void> ReleaseBuffer::grow(std::size_t needed) {
    // Doubling keeps the number of remaps logarithmic; pages never written stay
    // unbacked, so the resident size follows the bytes received.
    std::size_t wanted = block_.size > SIZE_MAX / 2 ? needed : block_.size * 2;
    if (wanted < capacity_initial) wanted = capacity_initial;
    if (wanted < needed) wanted = needed;
    // An announcement that holds is met exactly; past it the buffer grows as without.
    if (expected_ >= needed && expected_ < wanted) wanted = static_cast<std::size_t>(expected_);
    auto resize = [&]() -> Result<void> {
        // The OS may refuse a doubled block that it would grant at the exact size.
        if (os::virtual_block_grow(block_, wanted)) return {};
        return os::virtual_block_grow(block_, needed);
    };
    if (!prefault_) return resize();
    return prefault_->resize_paused(block_, resize);
}

Result<void> ReleaseBuffer::append(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return {};
    if (chunk.size() > SIZE_MAX - size_)
        return fail("The release is too large to be held in memory (more than " + std::to_string(SIZE_MAX) +
                    " bytes)");
    const std::size_t needed = size_ + chunk.size();
    if (prefault_ && expected_ > needed) {
        // Room ahead for the prefault thread. Only a hint: if the OS refuses it, the
        // bytes that do arrive decide.
        const std::uint64_t ahead = std::min<std::uint64_t>(expected_, std::uint64_t{needed} + prefault_window);
        if (ahead > block_.size && ahead <= SIZE_MAX) (void)grow(static_cast<std::size_t>(ahead));
    }
    if (needed > block_.size) TRY(grow(needed));
    std::memcpy(block_.base + size_, chunk.data(), chunk.size());
    size_ = needed;
    if (prefault_) prefault_->written(size_);
    return {};
}

void ReleaseBuffer::release() noexcept {
    prefault_.reset();
    os::virtual_block_release(block_);
    size_ = 0;
    expected_ = 0;
}

}  // namespace velmora::update
