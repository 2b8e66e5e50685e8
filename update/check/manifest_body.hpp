// A manifest body as it arrives, bounded: an endless or oversized answer is refused as soon
// as it passes the bound, or at once when its announced length already does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmora::update {

// The most bytes of body a manifest may have. A real one is a few KiB; within this bound
// the body and its value together stay some tens of MiB at worst.
inline constexpr std::size_t manifest_size_limit = std::size_t{16} << 20;

class ManifestBody {
public:
    // Refuses an announced length over the bound; otherwise room is made for it.
    Result<void> expect(std::optional<std::uint64_t> announced);

    // Refuses a chunk that would take the body past the bound; the bytes so far stay.
    Result<void> append(std::string_view chunk);
    std::size_t size() const noexcept { return text_.size(); }

    // The body as JSON, by parse_release_json's rules; the body is gone afterwards.
    Result<nlohmann::json> parse();

private:
    std::string text_;
};

}  // namespace velmora::update
