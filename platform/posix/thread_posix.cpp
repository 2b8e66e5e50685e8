/*
 * Starts pthreads with a chosen stack size. The name and body go to the new thread in a heap
 * ThreadStart, which thread_main then owns. A join waits once and marks the handle done.
 */
#include "platform/os/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/os/last_error.hpp"

namespace velmora::os {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t thread_name_limit = 15;

void* thread_main(void* argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    // Cut to 15 bytes, because pthread_setname_np rejects names longer than 16 bytes with the
    // terminator.
    std::string name = start->name.substr(0, thread_name_limit);
    ::pthread_setname_np(::pthread_self(), name.c_str());
    start->body();
    return nullptr;
}

}  // namespace

Result<NativeThread> spawn_native_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attributes;
    if (int code = ::pthread_attr_init(&attributes); code != 0) return fail(os_error(code));
    const std::size_t minimum = PTHREAD_STACK_MIN;
    // Sizes below PTHREAD_STACK_MIN are raised to it, because smaller ones are refused.
    int code = ::pthread_attr_setstacksize(&attributes, stack_size < minimum ? minimum : stack_size);
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    pthread_t thread{};
    // If setting the stack size failed, no thread is created, but the attributes are still
    // destroyed below.
    if (code == 0) code = ::pthread_create(&thread, &attributes, &thread_main, start.get());
    ::pthread_attr_destroy(&attributes);
    if (code != 0) return fail(os_error(code));
    // Released only after success; on failure the unique_ptr frees the ThreadStart, since no
    // thread received it.
    start.release();  // owned by the new thread
    return NativeThread{static_cast<std::uintptr_t>(thread), true};
}

void join_native_thread(NativeThread& thread) noexcept {
    if (!thread.joinable) return;
    ::pthread_join(static_cast<pthread_t>(thread.id), nullptr);
    // Cleared so the handle's destructor does not join again, as a pthread can be joined only
    // once.
    thread.joinable = false;
}

}  // namespace velmora::os
