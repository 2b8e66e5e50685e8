// Minisign public keys and signatures (Ed25519, with the file's BLAKE2b-512 digest
// signed or, for legacy signatures, the file itself), read and checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

struct MinisignKey {
    std::string untrustedComment;
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> publicKey{};
};

struct MinisignSignature {
    std::string untrustedComment;
    bool prehashed = false;
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the whole line, "trusted comment: " included
    std::array<std::uint8_t, 64> globalSignature{};
};

enum class MinisignError : unsigned char {
    invalidEncoding,
    verificationFailed,
    unexpectedAlgorithm,
    differentKey,
    unsupportedAlgorithm,
};

Error minisign_error(MinisignError kind);

// Both take the decoded text (lines end at LF, a CR before the LF is dropped).
Result<MinisignKey> parse_minisign_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Key id, then the file's signature, then the trusted comment's global signature.
Result<void> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> release,
                             const MinisignSignature& signature, bool allowLegacy);

// The BLAKE2b-512 digest of a file that a prehashed signature signs.
using MinisignDigest = std::array<std::uint8_t, 64>;

// Takes that digest over a file handed over piece by piece.
class MinisignHasher {
public:
    MinisignHasher();
    ~MinisignHasher();
    MinisignHasher(MinisignHasher&&) noexcept;
    MinisignHasher& operator=(MinisignHasher&&) noexcept;

    void update(std::span<const std::uint8_t> piece) noexcept;
    // Once, after the last piece.
    MinisignDigest digest() noexcept;

private:
    // On the heap: its alignment is more than a coroutine frame promises.
    struct State;
    std::unique_ptr<State> state_;
};

// verify_minisign for a prehashed signature, with the file's digest already taken.
Result<void> verify_minisign_digest(const MinisignKey& key, const MinisignDigest& digest,
                                    const MinisignSignature& signature);

}  // namespace velmora::update
