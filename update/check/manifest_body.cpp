#include "update/check/manifest_body.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include "update/check/json_text.hpp"
#include "update/check/release_manifest.hpp"

namespace velmora::update {

namespace {

// A manifest is rarely larger than this; the block grows by half its size beyond it, so
// that it never holds more than half as much again as the body.
constexpr std::size_t capacity_initial = std::size_t{64} << 10;

// What the reader's errors say within the check's text.
Result<nlohmann::json> with_context(Result<nlohmann::json> value) {
    if (value) return value;
    return fail("error decoding response body: " + value.error().text());
}

}  // namespace

Result<void> ManifestBody::append(std::string_view chunk) {
    if (chunk.empty()) return {};
    if (chunk.size() > SIZE_MAX - size_) return fail("out of memory");
    const std::size_t needed = size_ + chunk.size();
    if (needed > block_.size) {
        std::size_t wanted = block_.size > SIZE_MAX / 3 * 2 ? needed : block_.size + block_.size / 2;
        if (wanted < capacity_initial) wanted = capacity_initial;
        if (wanted < needed) wanted = needed;
        // The OS may refuse the larger block that it would grant at the exact size.
        if (!os::virtual_block_grow(block_, wanted)) TRY(os::virtual_block_grow(block_, needed));
    }
    std::memcpy(block_.base + size_, chunk.data(), chunk.size());
    size_ = needed;
    return {};
}

Result<nlohmann::json> ManifestBody::parse() {
    const std::string_view text(reinterpret_cast<const char*>(block_.base), size_);
    std::size_t discarded = 0;
    const JsonTextPassed give_back = [&](std::size_t passed) {
        os::virtual_block_discard(block_, discarded, passed - discarded);
        discarded = passed / os::virtual_page_size() * os::virtual_page_size();
    };
    auto value = read_json_text(text, give_back);
    os::virtual_block_release(block_);
    size_ = 0;
    return with_context(std::move(value));
}

Result<nlohmann::json> parse_release_json(std::string_view body) { return with_context(read_json_text(body)); }

}  // namespace velmora::update
