// Waiting on the network holds no worker; sleep_blocking holds exactly one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/fixtures/https_fixture.hpp"
#include "tests/integration/platform/http/fetch.hpp"

namespace velmora {
namespace {

using http_test::fetch_on;
using http_test::test_options;
using testing::HttpsServer;
using Clock = std::chrono::steady_clock;

TEST(HttpConcurrency, TwoHundredRequestsWaitAtOnceOnTwoWorkers) {
    runtime::Runtime rt(2);
    HttpsServer server;
    auto client = http::make_client(test_options(server.ca_file().string()));
    ASSERT_TRUE(client);

    // The server answers none of them until all are waiting: if a wait held a
    // worker, no more than two could ever be in flight and every one would time out.
    constexpr int count = 200;
    std::vector<runtime::JoinHandle<Result<http_test::Fetched>>> tasks;
    for (int i = 0; i < count; ++i) {
        auto path = "/gather?timeout=60&waiting=" + std::to_string(count) + "&n=" + std::to_string(i);
        tasks.push_back(runtime::spawn(rt, fetch_on(*client, server.url(path), {})));
    }
    for (auto& task : tasks) {
        auto done = std::move(task).join();
        ASSERT_TRUE(done);
        ASSERT_TRUE(*done) << done->error().text();
        EXPECT_EQ((*done)->body(), "gathered");
    }
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(count));
}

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
    auto fetched = runtime::block_on(rt, fetch_on(*client, server.url("/status/200"), {}));
    auto fetched_after = Clock::now() - start;
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_FALSE(slept) << "the request had to wait for the sleeping worker";
    EXPECT_LT(fetched_after, std::chrono::seconds(3));

    ASSERT_TRUE(std::move(sleeping).join());
    EXPECT_TRUE(slept);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace velmora
