/*
 * Starts native threads that name themselves and then run a body, and joins them.
 * spawn_native_thread puts the name and body on the heap and passes that one pointer through
 * CreateThread. thread_main takes ownership of it, names the thread and runs the body. join waits
 * for the thread and closes its handle once.
 */
#include "platform/os/thread.hpp"

#include <windows.h>

#include <string>

#include "platform/os/last_error.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::os {

namespace {

// Carries the name and body across CreateThread's single pointer argument.
struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

// SetThreadDescription exists from Windows 10 1607 on; older systems keep threads unnamed.
void set_thread_name(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once through the static; if kernel32 has no such function the pointer is null and
    // threads stay unnamed.
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) set_description(::GetCurrentThread(), to_native(name).c_str());
}

DWORD WINAPI thread_main(LPVOID argument) {
    // Owning the record from the start frees it when the body returns.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    set_thread_name(start->name);
    start->body();
    return 0;
}

}  // namespace

Result<NativeThread> spawn_native_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    // The size is reserved address space; pages are committed as the stack grows.
    HANDLE thread = ::CreateThread(nullptr, stack_size, &thread_main, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
    // On failure `start` still owns the record and frees it, since no thread will.
    if (!thread) return fail(os_error(static_cast<int>(::GetLastError())));
    start.release();  // owned by the new thread
    // The handle is stored as an integer id; true marks it joinable.
    return NativeThread{reinterpret_cast<std::uintptr_t>(thread), true};
}

void join_native_thread(NativeThread& thread) noexcept {
    if (!thread.joinable) return;
    HANDLE handle = reinterpret_cast<HANDLE>(thread.id);
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    // Clearing the flag turns a second join into a no-op, so the handle is never closed twice.
    thread.joinable = false;
}

}  // namespace velmora::os
