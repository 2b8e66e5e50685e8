// Strict base64 (standard alphabet, canonical "=" padding, nothing else allowed),
// as the key and signature texts of a release are carried.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmora::update {

// Errors: "Invalid symbol S, offset N." (S the byte value: any character outside the
// alphabet, or anything after the padding), "Invalid input length.", "Invalid padding."
// (more or fewer "=" than the length needs), "Invalid last symbol S, offset N."
// (non-zero leftover bits).
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// base64_decode, then the bytes must be UTF-8 text.
Result<std::string> decode_base64_text(std::string_view text);

}  // namespace velmora::update
