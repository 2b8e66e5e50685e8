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
            context_.run();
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

std::string report_fault(std::exception_ptr fault) noexcept {
    std::string text = "unknown exception";
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "task ended by a fault: %s\n", text.c_str());
    return text;
}

}  // namespace detail

}  // namespace velmora::runtime
