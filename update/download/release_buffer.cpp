#include "update/download/release_buffer.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/thread.hpp"

namespace velmora::update {

namespace {

// Large enough that small releases need one allocation, small enough not to matter.
constexpr std::size_t capacity_initial = std::size_t{1} << 20;

// How far ahead of the writer pages are backed: it bounds what a false announcement
// can cost. Smaller releases arrive before a thread would be of use.
constexpr std::size_t prefault_window = std::size_t{64} << 20;
constexpr std::uint64_t prefault_minimum = std::uint64_t{8} << 20;
// What a helper does between looks at the block: it bounds how long a growth waits.
constexpr std::size_t helper_step = std::size_t{2} << 20;
constexpr std::size_t helper_stack = std::size_t{64} << 10;

}  // namespace

// Two threads beside the writer. Fresh pages fault one by one as the writer first
// touches them, and on some virtual machines that costs more than receiving the
// bytes: one thread backs them ahead of the writer instead. The other hands what was
// written to the reader, so that reading it costs the writer nothing. The writer
// waits for them only while the block moves.
class ReleaseBuffer::Helpers {
public:
    Helpers(const os::VirtualBlock& block, std::size_t written)
        : base_(block.base), capacity_(block.size), written_(written) {}
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    ~Helpers() {
        {
            std::lock_guard lock(mutex_);
            prefault_.stop = true;
            reader_.stop = true;
        }
        changed_.notify_all();
        os::join_native_thread(prefault_.thread);
        os::join_native_thread(reader_.thread);
    }

    bool prefault_start(std::size_t end) {
        end_ = end;
        return start(prefault_, "velmora-prefault", [this] {
            run(
                prefault_, [this](std::size_t& from, std::size_t& length) { return prefault_next(from, length); },
                [](std::byte* begin, std::size_t length) { return os::virtual_memory_prefault(begin, length); },
                [this](std::size_t from, std::size_t length) { prefaulted_ = from + length; });
        });
    }

    bool reader_start(Reader reader) {
        reader_function_ = std::move(reader);
        reading_ = start(reader_, "velmora-reader", [this] {
            run(
                reader_,
                [this](std::size_t& from, std::size_t& length) {
                    // Whole steps while the writer goes on: a wake-up per chunk would cost more
                    // than the reading.
                    from = read_;
                    length = std::min(written_ - read_, helper_step);
                    return length == helper_step || (length > 0 && reader_.stop_when_done);
                },
                [this](std::byte* begin, std::size_t length) {
                    reader_function_({reinterpret_cast<const std::uint8_t*>(begin), length});
                    return true;
                },
                [this](std::size_t from, std::size_t length) { read_ = from + length; });
        });
        return reading_;
    }

    // Once the reader has had every byte written so far.
    void reader_end() {
        if (!reading_) return;
        reading_ = false;
        std::unique_lock lock(mutex_);
        reader_.stop_when_done = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return read_ == written_; });
        reader_.stop = true;
        lock.unlock();
        changed_.notify_all();
        os::join_native_thread(reader_.thread);
    }

    // Runs `resize`, which may move `block`, while neither helper is under way.
    template <class Resize>
    Result<void> resize_paused(os::VirtualBlock& block, Resize resize) {
        Result<void> resized;
        {
            std::unique_lock lock(mutex_);
            pausing_ = true;
            changed_.wait(lock, [&] { return busy_ == 0; });
            resized = resize();
            base_ = block.base;
            capacity_ = block.size;
            pausing_ = false;
        }
        changed_.notify_all();
        return resized;
    }

    void written(std::size_t size) {
        bool stepped = false;
        {
            std::lock_guard lock(mutex_);
            stepped = size / helper_step != written_ / helper_step;
            written_ = size;
        }
        // The helpers take whole steps, so only a step's worth of new bytes can wake one.
        if (stepped) changed_.notify_all();
    }

private:
    struct Helper {
        os::NativeThread thread;
        bool stop = false;
        bool stop_when_done = false;  // the writer has finished: the last piece may be short
    };

    template <class Body>
    bool start(Helper& helper, const char* name, Body body) {
        auto thread = os::spawn_native_thread(name, helper_stack, std::move(body));
        if (!thread) return false;
        helper.thread = *thread;
        return true;
    }

    // A helper's life: waits for work that `next` finds, does it with the lock
    // released, and lets `done` record it. Ends when stopped, or when `work` cannot.
    template <class Next, class Work, class Done>
    void run(Helper& helper, Next next, Work work, Done done) {
        std::unique_lock lock(mutex_);
        for (;;) {
            std::size_t from = 0;
            std::size_t length = 0;
            changed_.wait(lock, [&] { return helper.stop || (!pausing_ && next(from, length)); });
            if (helper.stop) return;
            std::byte* const begin = base_ + from;
            ++busy_;
            lock.unlock();
            const bool worked = work(begin, length);
            lock.lock();
            --busy_;
            if (worked) done(from, length);
            changed_.notify_all();
            if (!worked) return;
        }
    }

    // From what is written or backed already, up to the window, the block's end and the
    // announced end, whichever comes first; whole steps while the window is what stops it.
    bool prefault_next(std::size_t& from, std::size_t& length) const {
        const std::size_t page = os::virtual_page_size();
        const std::size_t ahead = written_ > SIZE_MAX - prefault_window ? SIZE_MAX : written_ + prefault_window;
        const std::size_t end = std::min(capacity_, end_) / page * page;
        const std::size_t limit = std::min(end, ahead / page * page);
        // Behind the writer it starts a step past it: at the writer's own pages the two
        // would fault the same huge page in, each zeroing one.
        const std::size_t past = (written_ / helper_step + 2) * helper_step;
        from = std::max(prefaulted_, past);
        if (from >= limit) return false;
        length = std::min(limit - from, helper_step);
        return length == helper_step || limit == end;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::byte* base_;
    std::size_t capacity_;
    std::size_t written_;
    bool pausing_ = false;  // a growth waits: no new step begins
    int busy_ = 0;          // steps under way
    Helper prefault_;
    std::size_t end_ = 0;
    std::size_t prefaulted_ = 0;  // backed up to here; the pages move with the block
    Helper reader_;
    bool reading_ = false;  // touched by the writer only
    Reader reader_function_;
    std::size_t read_ = 0;
};

ReleaseBuffer::ReleaseBuffer(std::size_t limit) noexcept : limit_(limit) {}

ReleaseBuffer::~ReleaseBuffer() { release(); }

ReleaseBuffer::ReleaseBuffer(ReleaseBuffer&& other) noexcept
    : block_(std::exchange(other.block_, {})),
      limit_(other.limit_),
      size_(std::exchange(other.size_, 0)),
      expected_(std::exchange(other.expected_, 0)),
      prefaulting_(std::exchange(other.prefaulting_, false)),
      inline_reader_(std::exchange(other.inline_reader_, nullptr)),
      helpers_(std::move(other.helpers_)) {}

ReleaseBuffer& ReleaseBuffer::operator=(ReleaseBuffer&& other) noexcept {
    if (this != &other) {
        release();
        block_ = std::exchange(other.block_, {});
        limit_ = other.limit_;
        size_ = std::exchange(other.size_, 0);
        expected_ = std::exchange(other.expected_, 0);
        prefaulting_ = std::exchange(other.prefaulting_, false);
        inline_reader_ = std::exchange(other.inline_reader_, nullptr);
        helpers_ = std::move(other.helpers_);
    }
    return *this;
}

ReleaseBuffer::Helpers& ReleaseBuffer::helpers() {
    if (!helpers_) helpers_ = std::make_unique<Helpers>(block_, size_);
    return *helpers_;
}

void ReleaseBuffer::expect(std::uint64_t total) {
    // Nothing is backed past the limit, whatever the sender says.
    if (total > limit_) total = limit_;
    expected_ = total;
    if (total >= prefault_minimum && !prefaulting_ && size_ == 0)
        prefaulting_ = helpers().prefault_start(static_cast<std::size_t>(std::min<std::uint64_t>(total, SIZE_MAX)));
}

void ReleaseBuffer::read(Reader reader) {
    if (helpers().reader_start(reader)) return;
    reader(bytes());
    inline_reader_ = std::move(reader);
}

void ReleaseBuffer::read_end() {
    if (helpers_) helpers_->reader_end();
    inline_reader_ = nullptr;
}

Result<void> ReleaseBuffer::grow(std::size_t needed) {
    // Doubling keeps the number of remaps logarithmic; pages never written stay
    // unbacked, so the resident size follows the bytes received.
    std::size_t wanted = block_.size > SIZE_MAX / 2 ? needed : block_.size * 2;
    if (wanted < capacity_initial) wanted = capacity_initial;
    // Never room past the limit, which `needed` is within.
    if (wanted > limit_) wanted = limit_;
    if (wanted < needed) wanted = needed;
    // An announcement that holds is met exactly; past it the buffer grows as without.
    if (expected_ >= needed && expected_ < wanted) wanted = static_cast<std::size_t>(expected_);
    auto resize = [&]() -> Result<void> {
        // The OS may refuse a doubled block that it would grant at the exact size.
        if (os::virtual_block_grow(block_, wanted)) return {};
        return os::virtual_block_grow(block_, needed);
    };
    if (!helpers_) return resize();
    return helpers_->resize_paused(block_, resize);
}

Result<void> ReleaseBuffer::append(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return {};
    if (chunk.size() > limit_ - size_)
        return fail("The release is too large to be held in memory (more than " + std::to_string(limit_) +
                    " bytes)");
    const std::size_t needed = size_ + chunk.size();
    if (prefaulting_ && expected_ > needed) {
        // Room ahead for the prefault thread. Only a hint: if the OS refuses it, the
        // bytes that do arrive decide.
        const std::uint64_t ahead = std::min<std::uint64_t>(expected_, std::uint64_t{needed} + prefault_window);
        if (ahead > block_.size && ahead <= SIZE_MAX) (void)grow(static_cast<std::size_t>(ahead));
    }
    if (needed > block_.size) TRY(grow(needed));
    std::memcpy(block_.base + size_, chunk.data(), chunk.size());
    size_ = needed;
    if (helpers_) helpers_->written(size_);
    if (inline_reader_) inline_reader_(chunk);
    return {};
}

void ReleaseBuffer::release() noexcept {
    helpers_.reset();
    inline_reader_ = nullptr;
    os::virtual_block_release(block_);
    size_ = 0;
    expected_ = 0;
    prefaulting_ = false;
}

}  // namespace velmora::update
