// Spawning, joining and the global runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/runtime/runtime.hpp"

namespace velmora::runtime {
namespace {

namespace asio = boost::asio;

// Has no default constructor, so the task result has to be carried without building an empty
// placeholder.
struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
};

// Suspends 10 ms on a timer bound to the running executor, so block_on must really wait for a
// suspended task.
asio::awaitable<Result<NoDefault>> answer() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
    co_return NoDefault(42);
}

// The unreachable co_return makes this a coroutine, so the exception is raised when the task runs,
// not when faulty() is called.
asio::awaitable<int> faulty() {
    throw std::runtime_error("boom");
    co_return 0;
}

// The test thread is not a worker, while a task run through block_on is.
TEST(Runtime, SpawnedTasksRunOnWorkersAndHandBackTheirResult) {
    Runtime rt(3);
    EXPECT_EQ(rt.workers(), 3u);
    EXPECT_FALSE(rt.on_worker());
    auto result = block_on(rt, answer());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 42);

    auto on_worker = [](Runtime& r) -> asio::awaitable<bool> { co_return r.on_worker(); };
    EXPECT_TRUE(block_on(rt, on_worker(rt)));
}

// After the first task's fault reaches its join handle as an error, the same runtime still
// completes a new task.
TEST(Runtime, AFaultEndsOnlyItsTaskAndReachesTheJoinHandle) {
    Runtime rt(2);
    auto joined = spawn(rt, faulty()).join();
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().text(), "task ended by a fault: boom");
    EXPECT_TRUE(block_on(rt, answer()));
}

asio::awaitable<Result<int>> throws_bad_alloc() {
    throw std::bad_alloc();
    co_return 0;
}

asio::awaitable<Result<int>> throws_runtime_error() {
    throw std::runtime_error("broken");
    co_return 0;
}

// errors_as_values turns std::bad_alloc into "out of memory" and any other exception into its
// message. A plain value passes through unchanged.
TEST(Runtime, ExceptionsOfAnAwaitedTaskBecomeItsError) {
    Runtime rt(1);
    auto out_of_memory = block_on(rt, errors_as_values(throws_bad_alloc()));
    ASSERT_FALSE(out_of_memory);
    EXPECT_EQ(out_of_memory.error().text(), "out of memory");
    auto broken = block_on(rt, errors_as_values(throws_runtime_error()));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "broken");
    auto value = [](int v) -> asio::awaitable<Result<int>> { co_return v; };
    EXPECT_EQ(block_on(rt, errors_as_values(value(7))), 7);
}

// With a single worker, three throwing handlers are queued ahead of answer(). The task still
// finishes, so that worker kept running past each exception.
TEST(Runtime, AHandlerThatThrowsLeavesItsWorkerRunning) {
    Runtime rt(1);
    for (int i = 0; i < 3; ++i) asio::post(rt.context(), [] { throw std::bad_alloc(); });
    auto result = block_on(rt, answer());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 42);
}

TEST(Runtime, DetachedTasksRunOn) {
    Runtime rt(2);
    std::atomic<int> ran{0};
    auto bump = [](std::atomic<int>& counter) -> asio::awaitable<void> {
        ++counter;
        co_return;
    };
    // Detached tasks have no handle to wait on, so the test polls the counter every 1 ms for up to
    // 10 s.
    for (int i = 0; i < 100; ++i) spawn(rt, bump(ran)).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran < 100 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, 100);
}

TEST(Runtime, TheGlobalRuntimeIsMadeOnceWithAtLeastTwoWorkers) {
    EXPECT_GE(default_worker_count(), 2u);
    Runtime& first = global();
    EXPECT_EQ(&first, &global());
    // The same runtime comes back on every call, sized by default_worker_count.
    EXPECT_EQ(first.workers(), default_worker_count());
}

TEST(Runtime, SleepBlockingSleepsAtLeastTheGivenTime) {
    auto start = std::chrono::steady_clock::now();
    sleep_blocking(std::chrono::milliseconds(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace velmora::runtime
