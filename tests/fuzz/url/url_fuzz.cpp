// Any input either fails or gives an ASCII href that parses back to the same URL.
// Spaces may stay only in an opaque path; every other byte outside 0x21-0x7E is encoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto url = velmora::url::parse_url(input);
    if (!url) return 0;

    std::string href = url->href();
    for (char c : href)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ||
            (c == ' ' && !url->opaque_path)) {
            std::fprintf(stderr, "href holds a byte that must be encoded: %s\n", href.c_str());
            std::abort();
        }
    auto again = velmora::url::parse_url(href);
    if (!again) {
        std::fprintf(stderr, "href does not parse: %s (%s)\n", href.c_str(), again.error().text().c_str());
        std::abort();
    }
    if (again->href() != href || !(*again == *url)) {
        std::fprintf(stderr, "href changes on parsing again: %s -> %s\n", href.c_str(), again->href().c_str());
        std::abort();
    }
    return 0;
}
