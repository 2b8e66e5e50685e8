// The check a downloaded release must pass before any byte of it reaches the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "update/download/minisign.hpp"

namespace velmora::update {

// `signature` and `pubkey` are base64 of the whole .minisig and .pub files. The key
// is read before the signature is looked at; legacy signatures are accepted.
Result<void> verify_update_signature(std::span<const std::uint8_t> release, std::string_view signature,
                                     std::string_view pubkey);

// verify_update_signature spread over a download: the key and the signature are read
// before the first byte arrives, a prehashed signature's digest grows chunk by chunk
// (on any one thread at a time), and after the last one only the Ed25519 checks remain. A text that cannot be read
// is told only by finish, so that a failed download is reported first.
class UpdateSignatureCheck {
public:
    UpdateSignatureCheck(std::string_view signature, std::string_view pubkey);

    // Whether update needs the bytes: for a prehashed signature that could be read.
    bool hashes() const noexcept { return hasher_.has_value(); }
    // Each chunk of the release, in order.
    void update(std::span<const std::uint8_t> chunk) noexcept;

    // `release`: every chunk given to update, in one piece; a legacy signature signs it whole.
    Result<void> finish(std::span<const std::uint8_t> release);

private:
    Result<void> read_;  // the first failure reading the key or the signature
    MinisignKey key_;
    MinisignSignature signature_;
    std::optional<MinisignHasher> hasher_;  // prehashed signatures only
    std::uint64_t hashed_ = 0;
};

}  // namespace velmora::update
