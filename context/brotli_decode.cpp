/*
 * Decodes one complete brotli stream into a growing byte vector by feeding the library's streaming
 * decoder through fixed 4096-byte input and output buffers. The decoder lives in a unique_ptr with
 * a custom deleter, so every return path destroys it. A new input chunk is copied in only after
 * the decoder has taken all of the previous one. Each pass appends whatever output was produced
 * before it acts on the result code.
 */
#include "context/asset_store.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <brotli/decode.h>

namespace velmora::context {

namespace {

constexpr std::size_t work_buffer_size = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    // The compressed size is only a starting guess, because decoded output is usually larger and
    // the vector grows past it.
    out.reserve(compressed.size());
    std::array<std::uint8_t, work_buffer_size> input{};
    std::array<std::uint8_t, work_buffer_size> output{};
    std::size_t consumed = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = input.data();

    for (;;) {
        // This refills only once the previous chunk is used up. For example, 10000 compressed
        // bytes are loaded as 4096, 4096 and then 1808.
        if (available_in == 0 && consumed < compressed.size()) {
            available_in = std::min(work_buffer_size, compressed.size() - consumed);
            std::memcpy(input.data(), compressed.data() + consumed, available_in);
            consumed += available_in;
            next_in = input.data();
        }
        std::size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Output is appended before the switch so that bytes produced in the same call as SUCCESS
        // or NEEDS_MORE_INPUT are kept.
        out.insert(out.end(), output.data(), next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS: return out;
            // The loop runs again with an empty output buffer, and unread input stays where it is.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All input has been delivered and the decoder still wants more, so the stream
                // ended early. Otherwise the next pass loads the next chunk.
                if (available_in == 0 && consumed == compressed.size()) return std::nullopt;  // cut short
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default: return std::nullopt;
        }
    }
}

}  // namespace velmora::context
