#include "context/asset_store.hpp"

namespace velmora::context {

// No brotli decoder is built for mingw-w64, and the Windows program hosts no web view that
// would ask for an asset: every stream reads as undecodable.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace velmora::context
