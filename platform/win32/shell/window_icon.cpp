/*
 * Builds an HICON from top-down RGBA pixels. It converts them into a 32-bit BGRA DIB section,
 * builds a monochrome mask whose set bits mark fully transparent pixels, and combines the two with
 * CreateIconIndirect. Both bitmaps are deleted afterwards whatever the result, and null comes back
 * on any failure.
 */
#include "platform/win32/shell/window_icon.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora::win32 {

HICON create_icon(const shell::RgbaIcon& icon) {
    const std::size_t pixels = std::size_t{icon.width} * icon.height;
    // A zero width or height, or too few bytes (fewer than width times height times 4), gives null
    // before anything is allocated.
    if (!pixels || icon.rgba.size() < pixels * 4) return nullptr;
    const int width = static_cast<int>(icon.width);
    const int height = static_cast<int>(icon.height);

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // top row first, as the pixels come
    format.bmiHeader.biPlanes = 1;
    // 32 bits with BI_RGB keeps a byte per channel, including the alpha.
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour) return nullptr;
    auto* bgra = static_cast<std::uint8_t*>(bits);
    // The mask lets the screen through where a pixel is fully transparent; rows are whole
    // 16-bit words.
    const std::size_t maskRow = (icon.width + 15) / 16 * 2;
    std::vector<std::uint8_t> mask(maskRow * icon.height, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* rgba = &icon.rgba[i * 4];
        bgra[i * 4 + 0] = rgba[2];
        bgra[i * 4 + 1] = rgba[1];
        bgra[i * 4 + 2] = rgba[0];
        bgra[i * 4 + 3] = rgba[3];
        if (rgba[3] == 0) {
            const std::size_t x = i % icon.width, y = i / icon.width;
            // The leftmost pixel is the high bit. For x = 10 this is byte 1, bit 0x80 >> 2 = 0x20.
            mask[y * maskRow + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    HBITMAP transparency = ::CreateBitmap(width, height, 1, 1, mask.data());
    HICON created = nullptr;
    if (transparency) {
        // TRUE makes an icon rather than a cursor; the hotspot fields are then unused.
        ICONINFO info{TRUE, 0, 0, transparency, colour};
        created = ::CreateIconIndirect(&info);
        ::DeleteObject(transparency);
    }
    ::DeleteObject(colour);
    return created;
}

}  // namespace velmora::win32
