#include "platform/os/random.hpp"

#include <sodium.h>

namespace velmora::os {

Result<void> fill_random(std::span<std::byte> out) {
    // Safe to call from any thread, any number of times; it readies the random source.
    if (::sodium_init() < 0) return fail("The system random source failed");
    ::randombytes_buf(out.data(), out.size());
    return {};
}

}  // namespace velmora::os
