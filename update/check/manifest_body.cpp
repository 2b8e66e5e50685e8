#include "update/check/manifest_body.hpp"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "update/check/release_manifest.hpp"

namespace velmora::update {

namespace {

// A manifest is rarely larger than this; the block grows by half its size beyond it, so
// that it never holds more than half as much again as the body.
constexpr std::size_t capacity_initial = std::size_t{64} << 10;
// How far the reader gets before the pages behind it are given back.
constexpr std::size_t discard_step = std::size_t{1} << 20;

// What the JSON reader has read of a text: where a NUL was (nlohmann ends its input at
// one where a token may begin, and refuses one inside a string), and how much of the
// block behind it was given back.
struct Reading {
    const char* begin;
    os::VirtualBlock* block;  // none: nothing is given back
    std::size_t discarded = 0;
    std::optional<std::size_t> nul;
};

// The text for nlohmann, one byte at a time and never read twice.
class ReadingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ReadingIterator() = default;
    ReadingIterator(const char* at, Reading* reading) : at_(at), reading_(reading) {}

    reference operator*() const {
        if (*at_ == '\0' && !reading_->nul) reading_->nul = static_cast<std::size_t>(at_ - reading_->begin);
        return *at_;
    }
    ReadingIterator& operator++() {
        ++at_;
        const auto read = static_cast<std::size_t>(at_ - reading_->begin);
        if (reading_->block && read - reading_->discarded >= discard_step) {
            os::virtual_block_discard(*reading_->block, reading_->discarded, read - reading_->discarded);
            reading_->discarded = read / os::virtual_page_size() * os::virtual_page_size();
        }
        return *this;
    }
    ReadingIterator operator++(int) {
        ReadingIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const ReadingIterator& a, const ReadingIterator& b) { return a.at_ == b.at_; }

private:
    const char* at_ = nullptr;
    Reading* reading_ = nullptr;
};

Result<nlohmann::json> parse_reading(std::string_view text, os::VirtualBlock* block) {
    Reading reading{text.data(), block, 0, std::nullopt};
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(ReadingIterator(text.data(), &reading),
                                      ReadingIterator(text.data() + text.size(), &reading));
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("error decoding response body: ") + e.what());
    }
    // A value that parsed with a NUL read ended at it: the bytes after it are no JSON.
    if (reading.nul)
        return fail("error decoding response body: NUL byte at offset " + std::to_string(*reading.nul) +
                    ", after the JSON value");
    return value;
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
    auto value = parse_reading(text, &block_);
    os::virtual_block_release(block_);
    size_ = 0;
    return value;
}

Result<nlohmann::json> parse_release_json(std::string_view body) { return parse_reading(body, nullptr); }

}  // namespace velmora::update
