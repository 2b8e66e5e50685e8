// The system random source, through libsodium (getrandom on Linux, RtlGenRandom on Windows).
#pragma once

#include <cstddef>
#include <span>

#include "base/result.hpp"

namespace velmora::os {

Result<void> fill_random(std::span<std::byte> out);

}  // namespace velmora::os
