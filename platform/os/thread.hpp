// Threads with a name and a stack size of their own; the body's result comes back through join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "platform/os/process.hpp"

namespace velmora::os {

// The native thread behind a join handle (pthread_t or a Windows thread handle).
struct NativeThread {
    std::uintptr_t id = 0;
    bool joinable = false;
};

// Starts `body` on a new thread named `name` (cut to what the system keeps) with `stack_size`
// bytes of stack reserved. The error is the system's, with its code in the debug form.
Result<NativeThread> spawn_native_thread(std::string name, std::size_t stack_size, std::function<void()> body);

// Waits without a time limit for the thread to end.
void join_native_thread(NativeThread& thread) noexcept;

template <class T>
class JoinHandle {
public:
    struct Slot {
        std::optional<T> value;
        std::string name;
    };

    JoinHandle(NativeThread thread, std::shared_ptr<Slot> slot) : thread_(thread), slot_(std::move(slot)) {}
    JoinHandle(JoinHandle&& other) noexcept
        : thread_(std::exchange(other.thread_, {})), slot_(std::move(other.slot_)) {}
    JoinHandle& operator=(JoinHandle&&) = delete;
    ~JoinHandle() { join_native_thread(thread_); }

    // The body's value, or an error when the thread ended by a failure (an exception).
    Result<T> join() {
        join_native_thread(thread_);
        if (!slot_->value) return fail("thread '" + slot_->name + "' ended by a failure");
        return std::move(*slot_->value);
    }

private:
    NativeThread thread_;
    std::shared_ptr<Slot> slot_;
};

// An exception that escapes the body is reported on stderr by the thread itself and turns
// into the failed join; it never unwinds past the thread.
template <class F, class T = std::invoke_result_t<F&>>
Result<JoinHandle<T>> spawn_named_thread(std::string name, std::size_t stack_size, F body) {
    auto slot = std::make_shared<typename JoinHandle<T>::Slot>();
    slot->name = name;
    auto run = [slot, body = std::make_shared<F>(std::move(body))]() mutable {
        try {
            slot->value.emplace((*body)());
        } catch (const std::exception& e) {
            print_stderr("thread '" + slot->name + "' failed: " + e.what() + "\n");
        } catch (...) {
            print_stderr("thread '" + slot->name + "' failed\n");
        }
        body.reset();  // the closure's captures die on their own thread
    };
    auto thread = spawn_native_thread(std::move(name), stack_size, std::move(run));
    if (!thread) return std::unexpected(std::move(thread).error());
    return JoinHandle<T>(*thread, std::move(slot));
}

}  // namespace velmora::os
