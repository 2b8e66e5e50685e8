/*
 * Parses minisign public key and signature texts and verifies releases with libsodium's Ed25519. A
 * prehashed ("ED") signature signs the 64-byte BLAKE2b digest of the file, and a legacy ("Ed")
 * signature signs the file itself. Every check is done twice: first the file signature over the
 * message, then the global signature over the file signature followed by the trusted comment text.
 * MinisignHasher builds the digest piece by piece, so verify_minisign_digest can check a digest
 * made elsewhere. sodium_ready runs before any libsodium use in these paths.
 */
#include "update/download/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "update/download/base64_text.hpp"

namespace velmora::update {

namespace {

constexpr std::string_view trusted_comment_prefix = "trusted comment: ";
// A key is 2 bytes of algorithm, 8 of key id and 32 of public key, which makes 42.
constexpr std::size_t key_length = 42;
// A signature is 2 bytes of algorithm, 8 of key id and 64 of Ed25519 signature, which makes 74.
constexpr std::size_t signature_length = 74;
constexpr std::size_t global_signature_length = 64;
constexpr std::size_t digest_length = 64;

// Hands out the lines of a text one by one: split at LF, a CR before the LF dropped,
// no empty line after a final LF.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    // For "a\r\nb\n" the calls give "a", then "b", then nullopt, because the rest is empty after
    // the final LF.
    std::optional<std::string_view> line_next() {
        if (done_ || rest_.empty()) return std::nullopt;
        std::string_view line;
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) {
            line = rest_;
            // A last line without an LF ends the reader even if it is empty.
            done_ = true;
        } else {
            line = rest_.substr(0, end);
            rest_.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        return line;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// A missing line, bad base64 and a wrong byte count all give nullopt, which the callers turn into
// invalidEncoding.
std::optional<std::vector<std::uint8_t>> line_decode(std::optional<std::string_view> line, std::size_t length) {
    if (!line) return std::nullopt;
    auto bytes = base64_decode(*line);
    if (!bytes || bytes->size() != length) return std::nullopt;
    return std::move(*bytes);
}

template <std::size_t N>
void bytes_copy(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t offset) {
    // The caller ensures that offset plus N fits: the public key takes bytes 10 to 41 of the 42.
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

void sodium_ready() {
    // Selects the fastest BLAKE2b and Ed25519 code paths for this CPU; idempotent.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

// libsodium is not told about empty spans' null pointers.
const unsigned char* bytes_pointer(std::span<const std::uint8_t> bytes) {
    static const unsigned char none = 0;
    // Gives libsodium a readable address even for zero-length input.
    return bytes.empty() ? &none : bytes.data();
}

}  // namespace

Error minisign_error(MinisignError kind) {
    switch (kind) {
        case MinisignError::invalidEncoding:
            return Error("Invalid encoding in minisign data", "Minisign(InvalidEncoding)");
        case MinisignError::verificationFailed:
            return Error("The signature verification failed", "Minisign(VerificationFailed)");
        case MinisignError::unexpectedAlgorithm:
            return Error("Unexpected signature algorithm", "Minisign(UnexpectedAlgorithm)");
        case MinisignError::differentKey:
            return Error("The signature was created with a different key than the one provided",
                         "Minisign(DifferentKey)");
        case MinisignError::unsupportedAlgorithm:
            // Breaking to the shared return also covers any value outside the listed ones.
            break;
    }
    return Error("This signature algorithm is not supported by this implementation",
                 "Minisign(UnsupportedAlgorithm)");
}

// The first line is the untrusted comment and the second is the base64 key; anything after that is
// not read.
Result<MinisignKey> parse_minisign_key(std::string_view text) {
    LineReader lines(text);
    const auto comment = lines.line_next();
    if (!comment) return fail(minisign_error(MinisignError::invalidEncoding));
    const auto bytes = line_decode(lines.line_next(), key_length);
    if (!bytes) return fail(minisign_error(MinisignError::invalidEncoding));
    // A key accepts both the "Ed" and "ED" tags, because the key itself is the same for both
    // signature kinds.
    if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D'))
        return fail(minisign_error(MinisignError::unsupportedAlgorithm));

    MinisignKey key;
    key.untrustedComment = std::string(*comment);
    bytes_copy(key.algorithm, *bytes, 0);
    bytes_copy(key.keyId, *bytes, 2);
    bytes_copy(key.publicKey, *bytes, 10);
    return key;
}

// Expects four lines: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    LineReader lines(text);
    const auto comment = lines.line_next();
    if (!comment) return fail(minisign_error(MinisignError::invalidEncoding));
    const auto bytes = line_decode(lines.line_next(), signature_length);
    if (!bytes) return fail(minisign_error(MinisignError::invalidEncoding));
    const auto trusted = lines.line_next();
    if (!trusted) return fail(minisign_error(MinisignError::invalidEncoding));
    const auto global = line_decode(lines.line_next(), global_signature_length);
    // The prefix check at parse time is what lets signatures_verify cut the prefix off without
    // checking its length.
    if (!global || !trusted->starts_with(trusted_comment_prefix))
        return fail(minisign_error(MinisignError::invalidEncoding));

    MinisignSignature signature;
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd')
        signature.prehashed = false;
    else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D')
        signature.prehashed = true;
    else
        return fail(minisign_error(MinisignError::unsupportedAlgorithm));
    signature.untrustedComment = std::string(*comment);
    bytes_copy(signature.keyId, *bytes, 2);
    bytes_copy(signature.signature, *bytes, 10);
    signature.trustedComment = std::string(*trusted);
    bytes_copy(signature.globalSignature, *global, 0);
    return signature;
}

namespace {

static_assert(std::tuple_size_v<MinisignDigest> == digest_length);

// The file's signature over `message` (the file or its digest), then the global one.
Result<void> signatures_verify(const MinisignKey& key, std::span<const std::uint8_t> message,
                               const MinisignSignature& signature) {
    sodium_ready();
    if (crypto_sign_verify_detached(signature.signature.data(), bytes_pointer(message), message.size(),
                                    key.publicKey.data()) != 0)
        return fail(minisign_error(MinisignError::verificationFailed));

    // The global signature covers the 64 signature bytes followed by the trusted comment without
    // its prefix.
    const std::string_view comment = std::string_view(signature.trustedComment).substr(trusted_comment_prefix.size());
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                    key.publicKey.data()) != 0)
        return fail(minisign_error(MinisignError::verificationFailed));
    return {};
}

}  // namespace

struct MinisignHasher::State {
    crypto_generichash_state hash;
};

MinisignHasher::MinisignHasher() : state_(std::make_unique<State>()) {
    sodium_ready();
    // No key is used, and the output length is 64 bytes.
    crypto_generichash_init(&state_->hash, nullptr, 0, digest_length);
}

MinisignHasher::~MinisignHasher() = default;
MinisignHasher::MinisignHasher(MinisignHasher&&) noexcept = default;
MinisignHasher& MinisignHasher::operator=(MinisignHasher&&) noexcept = default;

void MinisignHasher::update(std::span<const std::uint8_t> piece) noexcept {
    crypto_generichash_update(&state_->hash, bytes_pointer(piece), piece.size());
}

MinisignDigest MinisignHasher::digest() noexcept {
    MinisignDigest digest{};
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

Result<void> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> release,
                             const MinisignSignature& signature, bool allowLegacy) {
    // The key id is compared before the algorithm, so a signature made with a different key
    // reports differentKey even when it is legacy.
    if (key.keyId != signature.keyId) return fail(minisign_error(MinisignError::differentKey));
    // A legacy signature is refused unless the caller allows it.
    if (!signature.prehashed && !allowLegacy) return fail(minisign_error(MinisignError::unexpectedAlgorithm));
    if (!signature.prehashed) return signatures_verify(key, release, signature);
    MinisignHasher hasher;
    // The whole release is hashed in a single update call.
    hasher.update(release);
    return signatures_verify(key, hasher.digest(), signature);
}

Result<void> verify_minisign_digest(const MinisignKey& key, const MinisignDigest& digest,
                                    const MinisignSignature& signature) {
    if (key.keyId != signature.keyId) return fail(minisign_error(MinisignError::differentKey));
    // A legacy signature signs the file, not its digest.
    if (!signature.prehashed) return fail(minisign_error(MinisignError::verificationFailed));
    // The digest is the message here, just as a prehashed signature expects.
    return signatures_verify(key, digest, signature);
}

}  // namespace velmora::update
