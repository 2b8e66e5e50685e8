// The check a downloaded release must pass before any byte of it reaches the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

// `signature` and `pubkey` are base64 of the whole .minisig and .pub files. The key
// is read before the signature is looked at; legacy signatures are accepted.
Result<void> verify_update_signature(std::span<const std::uint8_t> release, std::string_view signature,
                                     std::string_view pubkey);

}  // namespace velmora::update
