#include "platform/os/thread.hpp"

#include <windows.h>

#include <string>

namespace velmora::os {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// SetThreadDescription exists from Windows 10 1607 on; older systems keep threads unnamed.
void set_thread_name(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) set_description(::GetCurrentThread(), widen(name).c_str());
}

DWORD WINAPI thread_main(LPVOID argument) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
    set_thread_name(start->name);
    start->body();
    return 0;
}

std::string narrow(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string result(static_cast<std::size_t>(length - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

Error os_error(DWORD code) {
    wchar_t* buffer = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string message = buffer ? narrow(buffer) : std::string();
    if (buffer) ::LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return Error(message + " (os error " + std::to_string(code) + ")",
                 "Os { code: " + std::to_string(code) + ", message: \"" + message + "\" }");
}

}  // namespace

Result<NativeThread> spawn_native_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
    // The size is reserved address space; pages are committed as the stack grows.
    HANDLE thread = ::CreateThread(nullptr, stack_size, &thread_main, start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                   nullptr);
    if (!thread) return fail(os_error(::GetLastError()));
    start.release();  // owned by the new thread
    return NativeThread{reinterpret_cast<std::uintptr_t>(thread), true};
}

void join_native_thread(NativeThread& thread) noexcept {
    if (!thread.joinable) return;
    HANDLE handle = reinterpret_cast<HANDLE>(thread.id);
    ::WaitForSingleObject(handle, INFINITE);
    ::CloseHandle(handle);
    thread.joinable = false;
}

}  // namespace velmora::os
