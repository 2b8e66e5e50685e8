/*
 * Reads a base64-wrapped minisign key and signature once, then checks a release against them. A
 * prehashed signature gets a hasher that update feeds chunk by chunk, and finish checks the
 * digest. Any other signature is checked in finish against the whole release.
 */
#include "update/download/update_signature.hpp"

#include <string>

#include "update/download/base64_text.hpp"

namespace velmora::update {

namespace {

Result<std::pair<MinisignKey, MinisignSignature>> texts_read(std::string_view signature, std::string_view pubkey) {
    // The key is decoded and parsed before the signature text is touched, and the first failure
    // returns at once.
    const std::string key_text = TRY(decode_base64_text(pubkey));
    MinisignKey key = TRY(parse_minisign_key(key_text));
    const std::string signature_text = TRY(decode_base64_text(signature));
    MinisignSignature parsed = TRY(parse_minisign_signature(signature_text));
    return std::pair{std::move(key), std::move(parsed)};
}

}  // namespace

UpdateSignatureCheck::UpdateSignatureCheck(std::string_view signature, std::string_view pubkey) {
    auto read = texts_read(signature, pubkey);
    if (!read) {
        // The failure is kept for finish; hasher_ stays empty, so update ignores every chunk.
        read_ = std::unexpected(std::move(read).error());
        return;
    }
    key_ = std::move(read->first);
    signature_ = std::move(read->second);
    // Only a prehashed signature gets a hasher; the others wait for the whole release in finish.
    if (signature_.prehashed) hasher_.emplace();
}

void UpdateSignatureCheck::update(std::span<const std::uint8_t> chunk) noexcept {
    if (!hasher_) return;
    hasher_->update(chunk);
    // Counts the bytes hashed, so finish can compare the count with the release it is given.
    hashed_ += chunk.size();
}

Result<void> UpdateSignatureCheck::finish(std::span<const std::uint8_t> release) {
    if (!read_) return read_;
    if (!hasher_) return verify_minisign(key_, release, signature_, true);
    // A digest of other bytes than those handed over would prove nothing about them.
    if (hashed_ != release.size()) return fail(minisign_error(MinisignError::verificationFailed));
    return verify_minisign_digest(key_, hasher_->digest(), signature_);
}

Result<void> verify_update_signature(std::span<const std::uint8_t> release, std::string_view signature,
                                     std::string_view pubkey) {
    UpdateSignatureCheck check(signature, pubkey);
    // The whole release goes in as one chunk, so hashed_ always equals release.size() here.
    check.update(release);
    return check.finish(release);
}

}  // namespace velmora::update
