// Key and signature readers over arbitrary text, with the properties that must hold
// for whatever they accept.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

void text_check(std::string_view text, std::span<const std::uint8_t> release) {
    const auto key = parse_minisign_key(text);
    if (key) expect(key->algorithm[0] == 'E' && (key->algorithm[1] == 'd' || key->algorithm[1] == 'D'));
    const auto signature = parse_minisign_signature(text);
    if (signature) expect(signature->trustedComment.starts_with("trusted comment: "));
    if (key && signature) (void)verify_minisign(*key, release, *signature, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> release(data, size);

    // Only canonical base64 is accepted, so what decodes must encode back to the input.
    if (const auto bytes = base64_decode(text)) expect(base64_encode(*bytes) == text);
    if (const auto decoded = decode_base64_text(text)) {
        expect(velmora::utf8::is_valid(*decoded));
        text_check(*decoded, release);
    }
    text_check(text, release);
    return 0;
}
