// The process's asynchronous runtime: one io_context run by a pool of worker
// threads. Tasks are coroutines (boost::asio::awaitable) started with `spawn`.
//
//   auto task = runtime::spawn(runtime::global(), work());   // queued at once
//   std::move(task).detach();                                // runs on, unobserved
//
// A task may resume on any worker after each co_await. Waits on I/O and timers
// free the worker; `sleep_blocking` occupies it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace velmora::runtime {

// A multi-thread runtime. The global one lives until the process ends; one made
// for a test stops its workers when destroyed, abandoning unfinished tasks, so
// everything bound to it (HTTP clients, responses) must be gone by then.
class Runtime {
public:
    using executor_type = boost::asio::io_context::executor_type;

    // Starts `workers` threads (at least 1).
    explicit Runtime(unsigned workers);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    executor_type get_executor() noexcept { return context_.get_executor(); }
    boost::asio::io_context& context() noexcept { return context_; }
    unsigned workers() const noexcept { return static_cast<unsigned>(threads_.size()); }
    // True on one of this runtime's worker threads.
    bool on_worker() const noexcept;

private:
    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<executor_type>> work_;
    std::vector<std::thread> threads_;
};

// Hardware concurrency, at least 2.
unsigned default_worker_count() noexcept;

// The process's runtime, created with default_worker_count() workers on first use.
// It is never destroyed: unfinished tasks end with the process.
Runtime& global();

// Puts the calling thread to sleep for at least `duration`. On a worker this holds
// that worker for the whole time; the other workers go on.
void sleep_blocking(std::chrono::nanoseconds duration);

namespace detail {

// Writes a task's fault to stderr and returns its text for the join handle.
std::string report_fault(std::exception_ptr fault) noexcept;

// Writes the fault of a handler that threw out of a worker's run to stderr.
void report_handler_fault(std::exception_ptr fault) noexcept;

template <class T>
struct TaskState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::string fault;  // set when a fault cut the task short
};

}  // namespace detail

// Owner of a spawned task's outcome. Dropping or detaching it leaves the task
// running; its result or fault is then seen by nobody.
template <class T>
class JoinHandle {
public:
    explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    void detach() && { state_.reset(); }

    // Blocks until the task has ended; the error carries the fault's text if an
    // exception cut the task short. Never call it on a worker of the task's runtime.
    Result<T> join() && {
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        state->done.wait(lock, [&] { return state->finished; });
        if (!state->value) return fail("task ended by a fault: " + state->fault);
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*state->value);
        }
    }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

// Keeps the value in the task's state, so that T need not be default-constructible.
template <class T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, boost::asio::awaitable<T> task) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        state->value.emplace();
    } else {
        state->value.emplace(co_await std::move(task));
    }
}

}  // namespace detail

// Queues `task` on `rt` and returns at once.
template <class T>
JoinHandle<T> spawn(Runtime& rt, boost::asio::awaitable<T> task) {
    auto state = std::make_shared<detail::TaskState<T>>();
    boost::asio::co_spawn(rt.get_executor(), detail::run_task(state, std::move(task)),
                          [state](std::exception_ptr fault) {
                              std::lock_guard lock(state->mutex);
                              if (fault) {
                                  state->value.reset();
                                  state->fault = detail::report_fault(fault);
                              }
                              state->finished = true;
                              state->done.notify_all();
                          });
    return JoinHandle<T>(std::move(state));
}

// Awaits `task`; an exception it throws (an allocation failure, say) becomes its
// error, so that no exception leaves a module's coroutine.
template <class T>
boost::asio::awaitable<Result<T>> errors_as_values(boost::asio::awaitable<Result<T>> task) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        co_return std::unexpected(current_exception_error());
    }
}

// Runs `task` on `rt` and waits for it from a thread outside the runtime (tests,
// start-up code). A fault in the task is reported and ends the process.
template <class T>
T block_on(Runtime& rt, boost::asio::awaitable<T> task) {
    auto result = spawn(rt, std::move(task)).join();
    if (!result) std::terminate();
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace velmora::runtime
