// Libraries loaded by their file name when first needed rather than at start, their
// symbols kept out of the program's own scope.
#pragma once

namespace velmora::os {

// Found by the system's own search; null when it cannot be loaded. Never unloaded.
void* shared_library_open(const char* name) noexcept;

// Null when the library has no such symbol.
void* shared_library_symbol(void* library, const char* name) noexcept;

// Sets `slot` to the function `name` of `library`; false when there is none.
template <class Function>
bool shared_library_resolve(void* library, const char* name, Function& slot) noexcept {
    slot = reinterpret_cast<Function>(shared_library_symbol(library, name));
    return slot != nullptr;
}

}  // namespace velmora::os
