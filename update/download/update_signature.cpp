#include "update/download/update_signature.hpp"

#include "update/download/base64_text.hpp"
#include "update/download/minisign.hpp"

namespace velmora::update {

Result<void> verify_update_signature(std::span<const std::uint8_t> release, std::string_view signature,
                                     std::string_view pubkey) {
    const std::string key_text = TRY(decode_base64_text(pubkey));
    const MinisignKey key = TRY(parse_minisign_key(key_text));
    const std::string signature_text = TRY(decode_base64_text(signature));
    const MinisignSignature parsed = TRY(parse_minisign_signature(signature_text));
    return verify_minisign(key, release, parsed, true);
}

}  // namespace velmora::update
