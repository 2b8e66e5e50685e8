// The real program against its loopback site: when the update task asks, what it sends,
// that it never retries, and that closing the window early ends the program before it asks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/fixtures/request_shape.hpp"
#include "tests/support/loopback_site.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string title = "维莫拉 · 全网影视";
const std::string endpoint = "/update/desktop/latest.json";

nlohmann::json current_release() {
    return {{"version", "1.0.0"},
            {"platforms",
             {{"windows-x86_64", {{"url", "https://127.0.0.1:1/velmora-setup.exe"}, {"signature", "unused"}}}}}};
}

class ProgramUpdateTask : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.running()) << "Xvfb did not start"; }

    // Starts the program on `site` and waits for its window to be mapped. The task's delay
    // starts in the set-up, before the mapping: `started`, taken before the program is, bounds it.
    void start(LoopbackSite& site) {
        ASSERT_TRUE(site.failure().empty()) << site.failure();
        watch.emplace(x.display());
        started = std::chrono::system_clock::now();
        program = site.start_program(x.display());
        ASSERT_TRUE(program->started());
        mapped = watch->wait_for(title, 60s);
        ASSERT_TRUE(mapped) << program->err();
    }

    static void sleep_until(std::chrono::system_clock::time_point at) { std::this_thread::sleep_until(at); }

    // Waits for the first update request, at most until `limit`.
    static std::vector<LoggedRequest> wait_for_update_request(const LoopbackSite& site,
                                                              std::chrono::system_clock::time_point limit) {
        auto requests = site.update_requests();
        while (requests.empty() && std::chrono::system_clock::now() < limit) {
            std::this_thread::sleep_for(50ms);
            requests = site.update_requests();
        }
        return requests;
    }

    void close_and_expect_zero() {
        ASSERT_TRUE(x.send_delete_window(mapped->window));
        auto status = program->wait_for(15s);
        ASSERT_TRUE(status) << "still running after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0) << program->err();
        EXPECT_EQ(program->err().find("task ended by a fault"), std::string::npos) << program->err();
    }

    XServer x;
    std::optional<MapWatch> watch;
    std::chrono::system_clock::time_point started;
    std::unique_ptr<ChildProcess> program;
    std::optional<MapWatch::Mapped> mapped;
};

TEST_F(ProgramUpdateTask, AsksOnceSixSecondsAfterItStartsAndDoesNotRetryA500) {
    LoopbackSite site({.routes = {{endpoint, {{"status", 500}, {"body", "busy"}}}}});
    start(site);
    auto requests = wait_for_update_request(site, mapped->at + 30s);
    ASSERT_EQ(requests.size(), 1u) << program->err();
    const auto& first = requests[0];
    EXPECT_GE(first.time - epoch_seconds(started), 6.0);
    expect_request_shape(first, {endpoint, "application/json"});

    std::this_thread::sleep_for(4s);
    EXPECT_EQ(site.update_requests().size(), 1u) << "retried after a 500";
    EXPECT_TRUE(program->running());
    close_and_expect_zero();
}

TEST_F(ProgramUpdateTask, WithNoNewerReleaseChecksOnceAndGoesOn) {
    LoopbackSite site({.routes = {{endpoint, {{"body", current_release().dump()}}}}});
    start(site);
    auto requests = wait_for_update_request(site, mapped->at + 30s);
    ASSERT_EQ(requests.size(), 1u) << program->err();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(site.update_requests().size(), 1u);
    EXPECT_TRUE(program->running());
    EXPECT_EQ(x.wait_for_window(title, 1s)->id, mapped->window);
    close_and_expect_zero();
}

TEST_F(ProgramUpdateTask, DoesNotRetryARefusedConnection) {
    LoopbackSite site({.routes = {{endpoint, {{"body", current_release().dump()}}}}});
    ASSERT_TRUE(site.failure().empty()) << site.failure();
    site.stop_listening();
    start(site);
    // Refused at its one attempt; listening again afterwards shows that none follows.
    sleep_until(mapped->at + 8s);
    site.listen();
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(site.update_requests().empty());
    EXPECT_TRUE(program->running());
    close_and_expect_zero();
}

TEST_F(ProgramUpdateTask, ClosedWithinSixSecondsEndsWithZeroHavingAskedNothing) {
    LoopbackSite site({.routes = {{endpoint, {{"body", current_release().dump()}}}}});
    start(site);
    close_and_expect_zero();
    EXPECT_LT(std::chrono::system_clock::now(), started + 6s) << "closed too late to show anything";
    // The site stays up past the task's first chance to ask.
    sleep_until(started + 8s);
    EXPECT_TRUE(site.update_requests().empty());
}

}  // namespace
}  // namespace velmora::testing
