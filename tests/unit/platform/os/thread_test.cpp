/*
 * Checks spawn_named_thread. The thread carries its name and at least the requested stack, and
 * join hands back the closure's value. An exception thrown on the thread becomes a failed join
 * plus one stderr line, and an impossible stack size fails at spawn with the system's error.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

#include "platform/os/thread.hpp"

namespace velmora::os {
namespace {

TEST(NamedThread, RunsWithItsNameAndReservedStackAndGivesBackTheValue) {
    // 8 MiB. Only a lower bound on the stack size is checked.
    constexpr std::size_t stack = std::size_t{8} * 1024 * 1024;
    auto thread = spawn_named_thread("velmora-context", stack, [] {
        // "velmora-context" is 15 characters, which fits the 16-byte thread-name limit including
        // the terminator, so it comes back whole.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        pthread_attr_t attributes;
        // The stack size is read back from the running thread's own attributes, which must be
        // destroyed after use.
        pthread_getattr_np(pthread_self(), &attributes);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        return std::make_pair(std::string(name), size);
    });
    ASSERT_TRUE(thread);
    auto result = thread->join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, "velmora-context");
    EXPECT_GE(result->second, stack);
}

TEST(NamedThread, AnExceptionOnTheThreadComesBackAsAFailedJoinReportedOnStderr) {
    ::testing::internal::CaptureStderr();
    // The int return type is given explicitly because the lambda body only throws.
    auto thread = spawn_named_thread("velmora-failing", 1 << 20, []() -> int { throw std::runtime_error("broken"); });
    ASSERT_TRUE(thread);
    auto result = thread->join();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "thread 'velmora-failing' ended by a failure");
    // The stderr line carries the exception's message, while the join error names only the thread.
    EXPECT_EQ(err, "thread 'velmora-failing' failed: broken\n");
}

TEST(NamedThread, AnImpossibleStackIsTheSystemsError) {
    // 1 << 62 bytes cannot be reserved, so the spawn itself fails and the error's debug text takes
    // the form "Os { code: …".
    auto thread = spawn_named_thread("too-big", std::size_t{1} << 62, [] { return 0; });
    ASSERT_FALSE(thread);
    EXPECT_TRUE(thread.error().debug().starts_with("Os { code: ")) << thread.error().debug();
}

}  // namespace
}  // namespace velmora::os
