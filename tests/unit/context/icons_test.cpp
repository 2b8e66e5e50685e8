/*
 * Checks the icon files in the source tree: each PNG is 8-bit RGBA at its stated size, the ICO
 * holds six PNG images in a fixed order, and default_window_icon equals the decoded 32-pixel
 * image. decode reads width, height, bit depth and colour type straight from the PNG header, then
 * decodes the pixels with libpng's simplified API. One call therefore serves both the header
 * checks and the pixel checks.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "context/build_context.hpp"
#include "context/window_icon.hpp"

namespace {

using namespace velmora::context;
using namespace velmora::config;
using velmora::shell::AppContext;
using velmora::shell::RgbaIcon;

std::vector<std::uint8_t> read_file(const std::string& relative) {
    // Paths are relative to the directory given by VELMORA_SOURCE_DIR; a file that fails to open
    // yields an empty vector.
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Little-endian reads, as the ICO format stores its fields.
unsigned u16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
unsigned u32(const std::vector<std::uint8_t>& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

struct Png {
    unsigned width = 0, height = 0;
    int colourType = -1, bitDepth = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads the header fields straight from the IHDR chunk, then decodes to RGBA.
Png decode(const std::uint8_t* data, std::size_t size) {
    Png png;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes cover the 8-byte signature, the IHDR length and type (8 bytes) and its 13 data
    // bytes plus the 4-byte CRC.
    if (size < 33 || !std::equal(signature, signature + 8, data)) return png;
    auto be32 = [&](std::size_t at) { return unsigned(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]; };
    // Width sits at 16 = 8 signature + 4 length + 4 type, with height right after; bit depth and
    // colour type follow at 24 and 25.
    png.width = be32(16);
    png.height = be32(20);
    png.bitDepth = data[24];
    png.colourType = data[25];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On a libpng failure the header fields stay set and rgba stays empty.
    if (!png_image_begin_read_from_memory(&image, data, size)) return png;
    image.format = PNG_FORMAT_RGBA;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) png.rgba.clear();
    return png;
}

Png decode_file(const std::string& relative) {
    const auto bytes = read_file(relative);
    return decode(bytes.data(), bytes.size());
}

TEST(Icons, PngFilesAreRgbaAtTheirSizes) {
    const std::vector<std::pair<const char*, unsigned>> files = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}, {"icons/icon.png", 512}};
    for (const auto& [file, size] : files) {
        const Png png = decode_file(file);
        EXPECT_EQ(png.width, size) << file;
        EXPECT_EQ(png.height, size) << file;
        // PNG colour type 6 is RGBA.
        EXPECT_EQ(png.colourType, 6) << file;
        EXPECT_EQ(png.bitDepth, 8) << file;
        EXPECT_EQ(png.rgba.size(), std::size_t(size) * size * 4) << file;
    }
}

TEST(Icons, IconFileHoldsSixPngImagesInOrder) {
    const auto ico = read_file("icons/icon.ico");
    // A 6-byte header followed by six 16-byte directory entries.
    ASSERT_GE(ico.size(), 6u + 6 * 16);
    // Reserved field 0 and type 1, an icon file.
    EXPECT_EQ(u16(ico, 0), 0u);
    EXPECT_EQ(u16(ico, 2), 1u);
    ASSERT_EQ(u16(ico, 4), 6u);
    const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
    for (unsigned i = 0; i < 6; ++i) {
        const std::size_t entry = 6 + 16 * i;
        // The one-byte size field stores 256 as 0.
        const unsigned stored = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(ico[entry], stored) << i;
        EXPECT_EQ(ico[entry + 1], stored) << i;
        EXPECT_EQ(ico[entry + 2], 0u) << "palette colours";
        EXPECT_EQ(u16(ico, entry + 4), 1u) << "planes";
        EXPECT_EQ(u16(ico, entry + 6), 32u) << "bits per pixel";
        // Each entry gives its image's byte length at +8 and its offset at +12.
        const unsigned length = u32(ico, entry + 8), offset = u32(ico, entry + 12);
        ASSERT_LE(std::size_t(offset) + length, ico.size());
        const Png png = decode(ico.data() + offset, length);
        EXPECT_EQ(png.width, sizes[i]);
        EXPECT_EQ(png.colourType, 6);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_FALSE(png.rgba.empty());
    }
}

TEST(Icons, DefaultWindowIconIsTheDecoded32PixelImage) {
    const RgbaIcon icon = default_window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const std::vector<std::uint8_t> pixels(icon.rgba.begin(), icon.rgba.end());

    EXPECT_EQ(pixels, decode_file("icons/32x32.png").rgba);
    const auto ico = read_file("icons/icon.ico");
    // The first directory entry's length and offset, at 6 + 8 and 6 + 12.
    const Png first = decode(ico.data() + u32(ico, 6 + 12), u32(ico, 6 + 8));
    EXPECT_EQ(pixels, first.rgba);
    // Not a blank picture: the dark square (#070709) and the warm accent are both there.
    int dark = 0, warm = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] == 7 && pixels[i + 1] == 7 && pixels[i + 2] == 9 && pixels[i + 3] == 255) ++dark;
        if (pixels[i] > 200 && pixels[i + 1] > 80 && pixels[i + 2] < 120 && pixels[i + 3] == 255) ++warm;
    }
    EXPECT_GT(dark, 300);
    EXPECT_GT(warm, 60);
}

}  // namespace
