// An icon as raw pixels.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::shell {

// Red, green, blue, alpha per pixel, rows top to bottom; borrowed from static data.
struct RgbaIcon {
    std::span<const std::uint8_t> rgba{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace velmora::shell
