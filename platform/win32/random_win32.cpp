/*
 * Fills the span from the system-preferred random generator, chunk by chunk; a negative NTSTATUS
 * stops at once and becomes an error carrying the status in hex.
 */
#include "platform/os/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>


namespace velmora::os {

Result<void> fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        // Each call takes at most 2^30 bytes, so the ULONG length is exact: 3 GiB goes as three
        // calls of 1 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), chunk,
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
            return fail(std::string("The system random source failed (NTSTATUS ") + code + ")");
        }
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace velmora::os
