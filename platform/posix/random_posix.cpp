/*
 * Fills the buffer from getrandom in a loop, because one call can return fewer bytes than asked
 * for or be interrupted by a signal.
 */
#include "platform/os/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/os/last_error.hpp"

namespace velmora::os {

Result<void> fill_random(std::span<std::byte> out) {
    while (!out.empty()) {
        const ssize_t got = ::getrandom(out.data(), out.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_error_text());
        }
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace velmora::os
