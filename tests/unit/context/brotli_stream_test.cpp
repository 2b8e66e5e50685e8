// The decoder on streams of the encoder's own making: the Debian build only, where the
// encoder is installed (the Windows build has the decoder alone).
#include <cstdint>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "context/asset_store.hpp"

namespace {

using namespace velmora::context;

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> compress(const std::string& data, int quality = 11) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(AssetStore, StreamsLongerThanTheWorkBuffersDecodeWhole) {
    std::string big;
    std::uint32_t x = 12345;
    while (big.size() < 60000) {
        x = x * 1103515245u + 12345u;  // poorly compressible, so input spans many 4 KiB reads
        big.push_back(char('a' + (x >> 16) % 26));
    }
    for (int quality : {0, 11}) {
        const auto compressed = compress(big, quality);
        ASSERT_GT(compressed.size(), 4096u * 3);
        auto decoded = decompress_brotli(compressed);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(text(*decoded), big);
        // Trailing bytes after a complete stream are not read.
        auto padded = compressed;
        padded.push_back(0);
        EXPECT_TRUE(decompress_brotli(padded));
        EXPECT_FALSE(decompress_brotli(std::span(compressed).first(compressed.size() - 1)));
    }
    const auto empty = compress("");
    auto decoded = decompress_brotli(empty);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->empty());
}

}  // namespace
