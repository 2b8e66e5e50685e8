/*
 * Collects a response body within manifest_size_limit and parses it as JSON. expect may reserve
 * room for an announced length. append checks each chunk against the bound before adding it. parse
 * hands the text to the JSON reader, frees it and adds context to any error.
 */
#include "update/check/manifest_body.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "update/check/json_text.hpp"
#include "update/check/release_manifest.hpp"

namespace velmora::update {

namespace {

// What the reader's errors say within the check's text.
Result<nlohmann::json> with_context(Result<nlohmann::json> value) {
    if (value) return value;
    return fail("error decoding response body: " + value.error().text());
}

}  // namespace

Result<void> ManifestBody::expect(std::optional<std::uint64_t> announced) {
    if (!announced) return {};
    if (*announced > manifest_size_limit)
        return fail("the update response announces " + std::to_string(*announced) +
                    " bytes, more than a manifest may have (" + std::to_string(manifest_size_limit) + " bytes)");
    text_.reserve(static_cast<std::size_t>(*announced));
    return {};
}

Result<void> ManifestBody::append(std::string_view chunk) {
    // Written as a subtraction because size never exceeds the limit, so nothing can overflow. A
    // chunk that exactly reaches the limit is accepted.
    if (chunk.size() > manifest_size_limit - text_.size())
        return fail("the update response is longer than a manifest may be (" + std::to_string(manifest_size_limit) +
                    " bytes)");
    const std::size_t needed = text_.size() + chunk.size();
    // Doubling, but never room past the bound.
    if (needed > text_.capacity()) text_.reserve(std::min(std::max(needed, text_.capacity() * 2), manifest_size_limit));
    text_.append(chunk);
    return {};
}

Result<nlohmann::json> ManifestBody::parse() {
    auto value = read_json_text(text_);
    // Swapping with an empty string releases the buffer itself, not only its contents.
    std::string().swap(text_);
    return with_context(std::move(value));
}

Result<nlohmann::json> parse_release_json(std::string_view body) { return with_context(read_json_text(body)); }

}  // namespace velmora::update
