// The Windows backend's event loop: the ready call first, tasks posted from other threads,
// and the end with the status given to quit.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/shell/win32_backend.hpp"

namespace velmora::win32 {
namespace {

// Records every backend callback as a string in `calls`, in the order received, and runs the given
// function from loop_ready so that the test can act once the loop is running.
class RecordingEvents final : public shell::BackendEvents {
public:
    explicit RecordingEvents(std::function<void()> onReady) : onReady_(std::move(onReady)) {}
    void loop_ready() override {
        calls.push_back("ready");
        onReady_();
    }
    void window_destroyed(std::string_view label) override { calls.push_back("destroyed " + std::string(label)); }
    void page_message(const shell::PageMessage&, Reply) override { calls.push_back("message"); }

    std::vector<std::string> calls;

private:
    std::function<void()> onReady_;
};

TEST(Win32Backend, RunsPostedTasksOnItsThreadUntilQuit) {
    auto backend = create_win32_backend();
    ASSERT_TRUE(backend->create_event_loop({}));
    EXPECT_TRUE(backend->on_loop_thread());
    EXPECT_FALSE(backend->post_to_loop([] {})) << "no loop runs yet";

    std::thread helper;
    // The helper thread starts only from the ready callback, so its post comes after run has
    // begun. The posted task records which thread ran it, and quit(7) then makes run return 7.
    RecordingEvents events([&] {
        EXPECT_TRUE(backend->loop_running());
        helper = std::thread([&] {
            EXPECT_FALSE(backend->on_loop_thread());
            ASSERT_TRUE(backend->post_to_loop([&] {
                events.calls.push_back(backend->on_loop_thread() ? "task on the loop" : "task elsewhere");
            }));
            backend->quit(7);
        });
    });
    backend->attach(events);
    EXPECT_EQ(backend->run(), 7);
    // The helper is joined only after run returns, because its quit is what ends run. Detaching
    // afterwards must leave loop_running false.
    helper.join();
    backend->detach();
    EXPECT_FALSE(backend->loop_running());
    // Only the ready entry and the posted task's entry appear: no window or page event reaches the
    // recorder.
    EXPECT_EQ(events.calls, (std::vector<std::string>{"ready", "task on the loop"}));
}

TEST(Win32Backend, TheEventLoopBelongsToTheMainThread) {
    auto backend = create_win32_backend();
    Result<void> created;
    // The thread is joined at once, so `created` is read only after create_event_loop has returned
    // on that other thread.
    std::thread([&] { created = backend->create_event_loop({}); }).join();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text(), "the event loop must be created on the main thread");
}

}  // namespace
}  // namespace velmora::win32
