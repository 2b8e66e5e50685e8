// Waiting on the network holds no worker; sleep_blocking holds exactly one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "tests/fixtures/https_fixture.hpp"
#include "tests/integration/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch_on;
using http_test::test_options;
using testing::HttpsServer;
using Clock = std::chrono::steady_clock;

// Two hundred requests that the server holds for a second each, on a runtime of two workers: if
// waiting on a response blocked a worker, only two could be outstanding at once.
TEST(HttpConcurrency, TwoHundredHeldRequestsShareTwoWorkers) {
    runtime::Runtime rt(2);
    HttpsServer server;
    auto client = http::make_client(test_options(server.ca_file().string()));
    ASSERT_TRUE(client);

    constexpr int count = 200;
    auto start = Clock::now();
    std::vector<runtime::JoinHandle<Result<http_test::Fetched>>> tasks;
    for (int i = 0; i < count; ++i) {
        tasks.push_back(runtime::spawn(rt, fetch_on(*client, server.url("/hold?seconds=1&n=" + std::to_string(i)), {})));
    }
    for (auto& task : tasks) {
        auto done = std::move(task).join();
        ASSERT_TRUE(done);
        ASSERT_TRUE(*done) << done->error().text();
        EXPECT_EQ((*done)->body(), "held");
    }
    auto elapsed = Clock::now() - start;
    // If each hold blocked a worker, the run would take 200 × 1 s / 2 = 100 s, well past this
    // bound.
    EXPECT_LT(elapsed, std::chrono::seconds(30));

    // Each response is held for a second: with two workers blocked in waits, no
    // more than two requests could be in the server at once.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(count));
    double first = std::ranges::min(requests, {}, &testing::LoggedRequest::time).time;
    // Counts the requests logged less than a second after the earliest one; blocked workers would
    // allow only about two here, not more than twenty.
    auto overlapping = std::ranges::count_if(requests, [&](const auto& r) { return r.time < first + 1.0; });
    EXPECT_GT(overlapping, 20) << "requests that arrived while the first was held";
}

// Sets started before the three-second sleep, so the test's spin loop returns only once this task
// is holding a worker.
boost::asio::awaitable<void> sleeper(std::atomic<bool>& started, std::atomic<bool>& done) {
    started = true;
    runtime::sleep_blocking(std::chrono::seconds(3));
    done = true;
    co_return;
}

TEST(HttpConcurrency, SleepBlockingHoldsOnlyItsOwnWorker) {
    runtime::Runtime rt(2);
    HttpsServer server;
    auto client = http::make_client(test_options(server.ca_file().string()));
    ASSERT_TRUE(client);

    std::atomic<bool> started{false};
    std::atomic<bool> slept{false};
    auto start = Clock::now();
    auto sleeping = runtime::spawn(rt, sleeper(started, slept));
    while (!started) std::this_thread::yield();
    // block_on puts the fetch on the same two-worker runtime, so only the worker that is not
    // sleeping can carry it.
    auto fetched = runtime::block_on(rt, fetch_on(*client, server.url("/status/200"), {}));
    auto fetched_after = Clock::now() - start;
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_FALSE(slept) << "the request had to wait for the sleeping worker";
    EXPECT_LT(fetched_after, std::chrono::seconds(3));

    ASSERT_TRUE(std::move(sleeping).join());
    EXPECT_TRUE(slept);
    // The join above waited for the sleep to finish, so at least three seconds have passed since
    // start.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace velmora
