// A manifest body as it arrives: one block of memory that grows without copying what
// it holds, read by the JSON reader from there by its whole length, and given back to
// the OS page by page as the reader passes it, so that the body and the value parsed
// from it are not both held whole at once.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/os/virtual_memory.hpp"

namespace velmora::update {

class ManifestBody {
public:
    ManifestBody() noexcept = default;
    ~ManifestBody() { os::virtual_block_release(block_); }
    ManifestBody(const ManifestBody&) = delete;
    ManifestBody& operator=(const ManifestBody&) = delete;

    // On failure (memory refused) the bytes so far stay as they were.
    Result<void> append(std::string_view chunk);
    std::size_t size() const noexcept { return size_; }

    // The body as JSON, by parse_release_json's rules; the body is gone afterwards.
    Result<nlohmann::json> parse();

private:
    os::VirtualBlock block_;
    std::size_t size_ = 0;
};

}  // namespace velmora::update
