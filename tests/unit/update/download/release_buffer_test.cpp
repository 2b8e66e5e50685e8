/*
 * Tests ReleaseBuffer, a growing byte store for a downloaded release, together with Linux page
 * queries that look at its memory. The buffer takes appended chunks, may be told an announced
 * length that serves only as a hint, hands bytes to a reader callback between read and read_end,
 * and frees its block on release or destruction, with a move handing the block over. Tests compare
 * the held bytes with a plain copy, bound its capacity and resident memory, and use mincore to see
 * whether pages are mapped or resident. On other systems the page helpers return fixed values and
 * the prefault test is skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "update/download/release_buffer.hpp"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velmora::update {
namespace {

// Whether every page of [begin, begin + length) is still mapped in this process.
bool range_mapped(const std::uint8_t* begin, std::size_t length) {
#ifdef __linux__
    // mincore needs a page-aligned start, so begin is rounded down and the length grows by the
    // offset. Example with 4096-byte pages: begin 100 bytes into a page with length 4096 covers
    // 4196 bytes, two pages, which the vector's size of (4096 + 4095) / 4096 + 1 = 2 fits. mincore
    // fails if any page in the range is unmapped, so a zero return means every page is mapped.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    std::vector<unsigned char> pages((length + page - 1) / page + 1);
    return ::mincore(reinterpret_cast<void*>(start), length + (reinterpret_cast<std::uintptr_t>(begin) - start),
                     pages.data()) == 0;
#else
    (void)begin;
    (void)length;
    return false;
#endif
}

TEST(ReleaseBuffer, ManyAppendsKeepEveryByte) {
    // A fixed seed makes the chunk sizes and bytes the same on every run.
    std::mt19937 random(3);
    std::vector<std::uint8_t> expected;
    ReleaseBuffer buffer;
    EXPECT_TRUE(buffer.bytes().empty());
    // Uneven chunk sizes, crossing several growths, as a network body arrives.
    while (expected.size() < (std::size_t{24} << 20)) {
        // Chunks range from 0 to 69999 bytes, so empty appends occur as well.
        std::vector<std::uint8_t> chunk(random() % 70000);
        for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
        ASSERT_TRUE(buffer.append(chunk));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(buffer.size(), expected.size());
        ASSERT_GE(buffer.capacity(), buffer.size());
    }
    EXPECT_TRUE(std::equal(buffer.bytes().begin(), buffer.bytes().end(), expected.begin(), expected.end()));
    // Growth is geometric, so capacity never runs far ahead of the bytes held.
    EXPECT_LE(buffer.capacity(), 2 * buffer.size());
}

// Resident pages of [begin, begin + length), in bytes.
std::size_t resident_bytes(const std::uint8_t* begin, std::size_t length) {
#ifdef __linux__
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((length + page - 1) / page);
    // SIZE_MAX on failure makes every upper bound these tests check fail.
    if (::mincore(const_cast<std::uint8_t*>(begin), length, pages.data()) != 0) return SIZE_MAX;
    // The low bit of each mincore entry marks a resident page.
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) *
           page;
#else
    (void)begin;
    (void)length;
    return 0;
#endif
}

// The rows cover an announced length that is exact, one far larger than what arrives (100 GiB
// against 20 MiB), and one smaller (9 MiB against 30 MiB + 5). Chunks range from 1 byte to 600
// KiB.
TEST(ReleaseBuffer, AnAnnouncedLengthIsAHintOnly) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    const struct {
        const char* name;
        std::uint64_t announced;
        std::size_t sent;
    } cases[] = {
        {"as announced", 40 * mib + 123, 40 * mib + 123},
        {"fewer bytes than announced", std::uint64_t{100} << 30, 20 * mib},
        {"more bytes than announced", 9 * mib, 30 * mib + 5},
    };
    std::mt19937 random(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> expected(c.sent);
        for (auto& byte : expected) byte = static_cast<std::uint8_t>(random());
        ReleaseBuffer buffer;
        buffer.expect(c.announced);
        std::vector<std::uint8_t> read;
        // The reader is attached before any byte arrives, and read_end must deliver every byte to
        // it before the comparison below.
        buffer.read([&read](std::span<const std::uint8_t> bytes) { read.insert(read.end(), bytes.begin(), bytes.end()); });
        for (std::size_t at = 0; at < c.sent;) {
            const std::size_t length = std::min<std::size_t>(c.sent - at, 1 + random() % (600 << 10));
            ASSERT_TRUE(buffer.append(std::span(expected).subspan(at, length)));
            at += length;
        }
        buffer.read_end();
        ASSERT_EQ(buffer.size(), c.sent);
        EXPECT_TRUE(std::equal(buffer.bytes().begin(), buffer.bytes().end(), expected.begin(), expected.end()));
        EXPECT_TRUE(read == expected);
        // Pages are backed ahead of the bytes by a bounded window, whatever was announced; the
        // window's last page may fault in the whole huge page (2 MiB) it lies in.
        EXPECT_LE(buffer.capacity(), 2 * c.sent + 128 * mib);
        EXPECT_LE(resident_bytes(buffer.bytes().data(), buffer.capacity()), c.sent + 66 * mib);
        if (c.announced == c.sent) {
            // An exact announcement leaves less than a page of spare room: 40 MiB + 123 on
            // 4096-byte pages rounds up to 40 MiB + 4096, which leaves 3973 spare bytes.
            EXPECT_LT(buffer.capacity() - c.sent, std::size_t(::sysconf(_SC_PAGESIZE)));
        }
    }
}

TEST(ReleaseBuffer, AReaderGetsEveryByteOnceInOrder) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> expected(std::size_t{9} << 20);
    for (auto& byte : expected) byte = static_cast<std::uint8_t>(random());
    // An odd count of bytes, appended before the reader starts, checks that bytes already held are
    // delivered first.
    const std::size_t before = 123457;
    std::size_t calls = 0;
    std::vector<std::uint8_t> read;
    ReleaseBuffer buffer;
    ASSERT_TRUE(buffer.append(std::span(expected).first(before)));
    // Bytes held before it started come first.
    buffer.read([&](std::span<const std::uint8_t> bytes) {
        ++calls;
        read.insert(read.end(), bytes.begin(), bytes.end());
    });
    for (std::size_t at = before; at < expected.size();) {
        const std::size_t length = std::min<std::size_t>(expected.size() - at, 1 + random() % 40000);
        ASSERT_TRUE(buffer.append(std::span(expected).subspan(at, length)));
        at += length;
    }
    buffer.read_end();
    EXPECT_TRUE(read == expected);
    // In steps, not a call per append.
    EXPECT_LT(calls, 20u);
    // A second read_end after the reader has finished must do no harm.
    buffer.read_end();

    // A release stops it without waiting for what is left.
    ReleaseBuffer dropped;
    dropped.read([](std::span<const std::uint8_t>) {});
    ASSERT_TRUE(dropped.append(expected));
    dropped.release();
    EXPECT_EQ(dropped.size(), 0u);
}

TEST(ReleaseBuffer, BacksPagesAheadOfTheBytesReceived) {
#ifndef __linux__
    GTEST_SKIP() << "Linux only";
#else
    {
        auto probe = os::virtual_block_allocate(os::virtual_page_size());
        ASSERT_TRUE(probe);
        // The probe tests whether this kernel can fault pages in ahead; if it cannot, the test is
        // skipped instead of failing.
        const bool can = os::virtual_memory_prefault(probe->base, probe->size);
        os::virtual_block_release(*probe);
        if (!can) GTEST_SKIP() << "this kernel cannot fault pages in ahead";
    }
    const std::size_t announced = std::size_t{32} << 20;
    const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 0x77);
    ReleaseBuffer buffer;
    buffer.expect(announced);
    ASSERT_TRUE(buffer.append(chunk));
    // It keeps a step clear of the writer's own pages.
    const std::uint8_t* ahead = buffer.bytes().data() + (std::size_t{4} << 20);
    // Residency is checked from 4 MiB onward, up to the smaller of the capacity and the announced
    // 32 MiB.
    const std::size_t length = std::min(buffer.capacity(), announced) - (std::size_t{4} << 20);
    // The thread's pace is the machine's: wait for it rather than time it.
    for (int i = 0; i < 1000 && resident_bytes(ahead, length) < length; ++i) ::usleep(10000);
    EXPECT_EQ(resident_bytes(ahead, length), length);
#endif
}

TEST(ReleaseBuffer, EmptyChunksAndEmptyBuffer) {
    ReleaseBuffer buffer;
    ASSERT_TRUE(buffer.append({}));
    EXPECT_EQ(buffer.size(), 0u);
    // An empty append to an empty buffer reserves no memory at all.
    EXPECT_EQ(buffer.capacity(), 0u);
    const std::uint8_t byte = 0x5a;
    ASSERT_TRUE(buffer.append({&byte, 1}));
    ASSERT_TRUE(buffer.append({}));
    ASSERT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer.bytes()[0], 0x5a);
}

TEST(ReleaseBuffer, GivesItsMemoryBack) {
    std::vector<std::uint8_t> chunk(3 << 20);
    std::iota(chunk.begin(), chunk.end(), std::uint8_t{0});
    const std::uint8_t* base = nullptr;
    std::size_t capacity = 0;
    {
        ReleaseBuffer buffer;
        // Four appends of 3 MiB make 12 MiB, crossing several growths.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(buffer.append(chunk));
        base = buffer.bytes().data();
        capacity = buffer.capacity();
#ifdef __linux__
        ASSERT_TRUE(range_mapped(base, capacity));
#endif

        ReleaseBuffer moved = std::move(buffer);
        // The moved-from buffer holds nothing, while the target keeps the same block at the same
        // address.
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(moved.bytes().data(), base);
        EXPECT_EQ(moved.size(), 4 * chunk.size());
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), moved.bytes().begin() + 3 * chunk.size()));

        moved.release();
        EXPECT_EQ(moved.size(), 0u);
        EXPECT_EQ(moved.capacity(), 0u);
        // After release the whole old range is unmapped, not only emptied.
        EXPECT_FALSE(range_mapped(base, capacity));

        // Usable again after a release; the destructor frees this second block.
        ASSERT_TRUE(moved.append(chunk));
        base = moved.bytes().data();
        capacity = moved.capacity();
    }
    EXPECT_FALSE(range_mapped(base, capacity));
}

// Five 1 MiB chunks plus 7 bytes reach the limit exactly, and one more byte must fail with the
// size and the last byte unchanged. With an announcement of 1 TiB or none at all, capacity stays
// within the limit rounded up to a page, for example 5 MiB + 4096 with 4096-byte pages.
TEST(ReleaseBuffer, HoldsNoByteAndNoRoomPastItsLimit) {
    const std::size_t limit = (std::size_t{5} << 20) + 7;
    std::vector<std::uint8_t> chunk(1 << 20, 0x42);
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "a larger length announced" : "no length announced");
        ReleaseBuffer buffer(limit);
        // An announcement past the limit backs nothing past it either.
        if (announced) buffer.expect(std::uint64_t{1} << 40);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.append(chunk));
        ASSERT_TRUE(buffer.append(std::span(chunk).first(7)));
        EXPECT_EQ(buffer.size(), limit);
        const auto past = buffer.append(std::span(chunk).first(1));
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().text(),
                  "The release is too large to be held in memory (more than " + std::to_string(limit) + " bytes)");
        EXPECT_EQ(buffer.size(), limit);
        EXPECT_EQ(buffer.bytes().back(), 0x42);
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        EXPECT_LE(buffer.capacity(), (limit + page - 1) / page * page);
    }
}

}  // namespace
}  // namespace velmora::update
