/*
 * Decodes strict base64 in two passes. The first pass checks every symbol, where the padding
 * starts, how many "=" there are, and the leftover bits of the last data symbol. The second pass
 * packs the 6-bit values of the data symbols into bytes. decode_base64_text adds a UTF-8 check on
 * the result.
 */
#include "update/download/base64_text.hpp"

#include <array>
#include <string>

#include "base/utf8.hpp"

namespace velmora::update {

namespace {

// Both markers lie outside the symbol values 0 to 63, so neither can be mistaken for data.
constexpr std::uint8_t symbol_invalid = 0xff;
constexpr std::uint8_t symbol_pad = 0xfe;

// Built at compile time; every byte not in the alphabet and not "=" maps to symbol_invalid.
constexpr std::array<std::uint8_t, 256> symbol_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(symbol_invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    table['='] = symbol_pad;
    return table;
}();

std::unexpected<Error> symbol_error(std::string_view prefix, unsigned char symbol, std::size_t offset) {
    return fail(std::string(prefix) + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".",
                "Base64(" + std::string(prefix) + std::to_string(symbol) + ", offset " +
                    std::to_string(offset) + ")");
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Equal to the text size while no "=" has been seen. The first "=" sets it to its own index,
    // and any non-pad symbol after that fails. Empty input passes every check and decodes to no
    // bytes.
    std::size_t data_length = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto symbol = static_cast<unsigned char>(text[i]);
        const std::uint8_t value = symbol_table[symbol];
        if (value == symbol_pad) {
            if (data_length == text.size()) data_length = i;
        } else if (value == symbol_invalid || data_length != text.size()) {
            return symbol_error("Invalid symbol ", symbol, i);
        }
    }
    const std::size_t tail = data_length % 4;
    // One symbol in a group gives only 6 bits, which is less than a byte.
    if (tail == 1) return fail("Invalid input length.", "Base64(InvalidLength)");
    const std::size_t pad_needed = tail == 0 ? 0 : 4 - tail;
    // For "QQ==" the data length is 2 and the tail is 2, so exactly 2 "=" are needed; "QQ=" fails.
    if (text.size() - data_length != pad_needed) return fail("Invalid padding.", "Base64(InvalidPadding)");
    if (tail != 0) {
        const auto last = static_cast<unsigned char>(text[data_length - 1]);
        // Two tail symbols give 12 bits, of which 8 are used, so the low 4 bits of the last symbol
        // must be zero; three symbols give 18 bits with 16 used, which leaves 2. "QR==" fails
        // because 'R' is 17.
        const std::uint8_t leftover_mask = tail == 2 ? 0x0f : 0x03;
        if ((symbol_table[last] & leftover_mask) != 0) return symbol_error("Invalid last symbol ", last, data_length - 1);
    }

    std::vector<std::uint8_t> bytes;
    // Each full group gives 3 bytes, and a tail of 2 or 3 symbols gives 1 or 2 bytes.
    bytes.reserve(data_length / 4 * 3 + (tail == 0 ? 0 : tail - 1));
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        accumulator = (accumulator << 6) | symbol_table[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            // Only the bits not yet emitted are kept, so fewer than 8 bits stay between rounds and
            // the accumulator never overflows. The bits still left at the end are the ones checked
            // to be zero above.
            accumulator &= (1u << bits) - 1;
        }
    }
    return bytes;
}

Result<std::string> decode_base64_text(std::string_view text) {
    std::vector<std::uint8_t> bytes = TRY(base64_decode(text));
    std::string decoded(bytes.begin(), bytes.end());
    // The error message quotes the whole input text.
    if (!utf8::is_valid(decoded))
        return fail("The signature " + std::string(text) +
                        " could not be decoded, please check if it is a valid base64 string. The signature "
                        "should be the contents of the signature file made by the packaging tool, as a string.",
                    "Utf8(invalid UTF-8 in decoded base64 text)");
    return decoded;
}

}  // namespace velmora::update
