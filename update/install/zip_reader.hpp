// The zip reader behind extract_zip, on libzip in both programs. It checks the archive's
// layout when it opens it (zip_directory.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::update {

struct ZipEntryInfo {
    std::string name;  // UTF-8; directories end with "/"
    std::uint16_t method = 0;
    bool encrypted = false;
    std::uint8_t system = 0;       // whose attributes these are: the high byte of "version made by"
    std::uint32_t attributes = 0;  // the external attributes as stored
};

inline std::unexpected<Error> zip_invalid(std::string_view reason) {
    return fail("invalid Zip archive: " + std::string(reason));
}

inline std::unexpected<Error> zip_unsupported(std::string_view reason) {
    return fail("unsupported Zip archive: " + std::string(reason));
}

// An entry name in double quotes for an error text, NUL and other control bytes as \xNN.
std::string zip_quoted_name(std::string_view name);

class ZipReader {
public:
    using Sink = std::function<Result<void>(std::span<const std::uint8_t>)>;

    // Errors carry their whole text: "invalid Zip archive: " or "unsupported Zip
    // archive: " and the reason.
    static Result<ZipReader> open(std::span<const std::uint8_t> archive);

    ZipReader(ZipReader&&) noexcept;
    ~ZipReader();

    std::size_t size() const;
    // Fails for a name that the reader refuses.
    Result<ZipEntryInfo> entry(std::size_t index) const;

    // Hands the entry's bytes to `sink` chunk by chunk; a sink error is passed through
    // as it is, a read error (a CRC mismatch, say) as zip_invalid's text.
    Result<void> read(std::size_t index, const Sink& sink) const;

private:
    struct State;
    explicit ZipReader(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

}  // namespace velmora::update
