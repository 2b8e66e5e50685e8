/*
 * Hands out per-thread hash seeds and hashes string keys with SipHash-1-3 under a map's seed.
 */
#include "platform/config/hash_map.hpp"

#include <cstdlib>
#include <optional>
#include <span>

#include "base/siphash.hpp"
#include "platform/os/random.hpp"

namespace velmora::config {

HashSeed new_hash_seed() {
    thread_local std::optional<HashSeed> keys;
    if (!keys) {
        // The operating system's source; it fails only when that source is unusable.
        std::uint64_t drawn[2];
        // Both seed words come from the operating system once per thread; if they cannot be drawn,
        // the process aborts.
        if (!os::fill_random(std::as_writable_bytes(std::span(drawn)))) std::abort();
        keys = HashSeed{drawn[0], drawn[1]};
    }
    const HashSeed seed = *keys;
    // The caller gets the value before this step; k0 is unsigned, so it wraps to zero after its
    // largest value.
    keys->k0 += 1;
    return seed;
}

std::size_t SeededHash::operator()(std::string_view key) const noexcept {
    return static_cast<std::size_t>(siphash::siphash64<1, 3>(seed.k0, seed.k1, siphash::bytes_of(key)));
}

}  // namespace velmora::config
