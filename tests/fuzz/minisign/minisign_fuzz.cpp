// Key and signature readers and the verification over arbitrary input, with the properties
// that must hold for whatever they accept.
//
// Input: two 16-bit little-endian lengths, then the key text, the signature text and the
// release file, each length cut to what is left. A text that is base64 of UTF-8 is read as
// what it decodes to, as the update service reads its key and a manifest's signature. The
// corpus starts from a key and signatures made by minisign (make_corpus.sh).
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "update/download/base64_text.hpp"
#include "update/download/minisign.hpp"

namespace {

using namespace velmora::update;

void expect(bool condition) {
    if (!condition) std::abort();
}

std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// The front `length` bytes of `input`, at most all of them, taken off it.
std::span<const std::uint8_t> take(std::span<const std::uint8_t>& input, std::size_t length) {
    const auto part = input.first(std::min(length, input.size()));
    input = input.subspan(part.size());
    return part;
}

std::size_t take_length(std::span<const std::uint8_t>& input) {
    const auto bytes = take(input, 2);
    return bytes.size() < 2 ? 0 : bytes[0] | std::size_t{bytes[1]} << 8;
}

// The text as it is read: decoded when it is base64 of UTF-8.
std::string text_of(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only canonical base64 is accepted, so what decodes must encode back to the input.
    if (const auto decoded = base64_decode(text)) expect(base64_encode(*decoded) == text);
    if (auto decoded = decode_base64_text(text)) {
        expect(velmora::utf8::is_valid(*decoded));
        return std::move(*decoded);
    }
    return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const std::size_t keyLength = take_length(input);
    const std::size_t signatureLength = take_length(input);
    const std::string keyText = text_of(take(input, keyLength));
    const std::string signatureText = text_of(take(input, signatureLength));
    const std::span<const std::uint8_t> release = input;

    const auto key = parse_minisign_key(keyText);
    if (key) expect(key->algorithm[0] == 'E' && (key->algorithm[1] == 'd' || key->algorithm[1] == 'D'));
    const auto signature = parse_minisign_signature(signatureText);
    if (signature) expect(signature->trustedComment.starts_with("trusted comment: "));
    if (!key || !signature) return 0;

    const auto verified = verify_minisign(*key, release, *signature, true);
    if (verified) expect(key->keyId == signature->keyId);
    // A strict check passes only what the lenient one passes.
    if (verify_minisign(*key, release, *signature, false)) expect(verified && signature->prehashed);
    if (signature->prehashed) {
        // The digest taken piece by piece comes to the same answer as the whole file.
        MinisignHasher hasher;
        hasher.update(release.first(release.size() / 2));
        hasher.update(release.subspan(release.size() / 2));
        expect(verify_minisign_digest(*key, hasher.digest(), *signature).has_value() == verified.has_value());
    }
    return 0;
}
