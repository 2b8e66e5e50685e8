#include "platform/config/hash_map.hpp"

#include <cstdlib>
#include <optional>

#include <sodium.h>

#include "base/siphash.hpp"

namespace velmora::config {

HashSeed new_hash_seed() {
    thread_local std::optional<HashSeed> keys;
    if (!keys) {
        // The operating system's source; sodium_init only fails when that source is unusable.
        if (sodium_init() < 0) std::abort();
        std::uint64_t drawn[2];
        randombytes_buf(drawn, sizeof drawn);
        keys = HashSeed{drawn[0], drawn[1]};
    }
    const HashSeed seed = *keys;
    keys->k0 += 1;
    return seed;
}

std::size_t SeededHash::operator()(std::string_view key) const noexcept {
    return static_cast<std::size_t>(siphash::siphash64<1, 3>(seed.k0, seed.k1, siphash::bytes_of(key)));
}

}  // namespace velmora::config
