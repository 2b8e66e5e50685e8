#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velmora::runtime {

namespace {
thread_local const Runtime* current_worker_of = nullptr;
}

Runtime::Runtime(unsigned workers) : work_(boost::asio::make_work_guard(context_)) {
    workers = std::max(workers, 1u);
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] {
            current_worker_of = this;
            // A handler that throws must not end the worker, and with it the process:
            // the exception is dropped with a line on stderr and the worker runs on.
            for (;;) {
                try {
                    context_.run();
                    return;
                } catch (...) {
                    detail::report_handler_fault(std::current_exception());
                }
            }
        });
    }
}

Runtime::~Runtime() {
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) thread.join();
}

bool Runtime::on_worker() const noexcept { return current_worker_of == this; }

unsigned default_worker_count() noexcept { return std::max(std::thread::hardware_concurrency(), 2u); }

Runtime& global() {
    // Leaked on purpose: joining workers at exit would wait for tasks that the
    // process is meant to abandon.
    static Runtime* const instance = new Runtime(default_worker_count());
    return *instance;
}

void sleep_blocking(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

namespace detail {

namespace {

// The fault's own text, without allocating.
const char* fault_text(std::exception_ptr fault) noexcept {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown exception";
}

}  // namespace

std::string report_fault(std::exception_ptr fault) noexcept {
    const char* text = fault_text(fault);
    std::fprintf(stderr, "task ended by a fault: %s\n", text);
    try {
        return text;
    } catch (...) {
        return {};
    }
}

void report_handler_fault(std::exception_ptr fault) noexcept {
    std::fprintf(stderr, "runtime handler ended by a fault: %s\n", fault_text(fault));
}

}  // namespace detail

}  // namespace velmora::runtime
