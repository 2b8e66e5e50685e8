#include "platform/url/idna.hpp"

#include "platform/url/encode_sets.hpp"

namespace velmora::url::detail {

namespace {

bool is_ascii(std::string_view domain) {
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    // An ASCII domain is only lowercased: its labels, "xn--" ones included, are not checked.
    if (is_ascii(domain)) {
        std::string out(domain);
        for (char& c : out) c = ascii::to_lower(c);
        return out;
    }
    return uts46_to_ascii(domain);
}

}  // namespace velmora::url::detail
