/*
 * Thin wrappers over dlopen and dlsym: RTLD_NOW binds every symbol at load, and RTLD_LOCAL keeps
 * them out of later libraries' lookups.
 */
#include "platform/os/shared_library.hpp"

#include <dlfcn.h>

namespace velmora::os {

void* shared_library_open(const char* name) noexcept { return ::dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* shared_library_symbol(void* library, const char* name) noexcept { return ::dlsym(library, name); }

}  // namespace velmora::os
