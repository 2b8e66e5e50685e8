/*
 * Thin wrappers over LoadLibraryA and GetProcAddress that pass the module handle as an untyped
 * pointer; both give null on failure.
 */
#include "platform/os/shared_library.hpp"

#include <windows.h>

namespace velmora::os {

void* shared_library_open(const char* name) noexcept { return ::LoadLibraryA(name); }

void* shared_library_symbol(void* library, const char* name) noexcept {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace velmora::os
