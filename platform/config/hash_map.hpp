// Hash maps of the configuration: keyed SipHash-1-3 with a per-thread random seed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::config {

struct HashSeed {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;

    friend bool operator==(const HashSeed&, const HashSeed&) = default;
};

// The calling thread's key pair, drawn from the system random source on first use;
// each call hands it out and then advances k0 by one, so no two maps of a thread share a seed.
HashSeed new_hash_seed();

struct SeededHash {
    using is_transparent = void;
    HashSeed seed;

    std::size_t operator()(std::string_view key) const noexcept;
};

// Equality compares contents only: two maps with different seeds but the same entries are equal.
template <class V>
class HashMap : public std::unordered_map<std::string, V, SeededHash, std::equal_to<>> {
    using Base = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;

public:
    HashMap() : HashMap(new_hash_seed()) {}
    explicit HashMap(HashSeed seed) : Base(0, SeededHash{seed}) {}

    HashSeed seed() const noexcept { return this->hash_function().seed; }

    friend bool operator==(const HashMap& a, const HashMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            auto it = b.find(std::string_view(key));
            if (it == b.end() || !(it->second == value)) return false;
        }
        return true;
    }
};

}  // namespace velmora::config
