/*
 * Builds the address for one update check by filling placeholders in an endpoint's href and
 * parsing the result again. The version is turned to text and percent-encoded first. Each
 * placeholder is then replaced in its percent-encoded form and after that in its raw form. The
 * client overload only passes on the client's version, target and arch.
 */
#include "update/check/endpoint_template.hpp"

#include <utility>

#include "base/ascii.hpp"

namespace velmora::update {
namespace {

// Replaces every non-overlapping match from left to right, each search starting just past the
// previous match. With no match at all, start is still 0, so text is left as it was.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out.append(to);
    }
    if (start == 0) return;
    out.append(text, start);
    text = std::move(out);
}

}  // namespace

std::string encode_version_text(std::string_view text) {
    constexpr auto hex = ascii::upper_hex_digits;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // For example "1.0.0+build" becomes "1.0.0%2Bbuild", and a byte 0xC3 becomes "%C3".
        if (byte <= 0x1F || byte == '+' || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

Result<url::Url> template_endpoint(const url::Url& endpoint, const semver::SemanticVersion& currentVersion,
                                   std::string_view target, std::string_view arch, InstallerKind kind) {
    const std::string version = encode_version_text(to_string(currentVersion));
    // A kind of none fills {{bundle_type}} with "unknown" rather than with its empty name.
    const std::string_view kind_name = kind == InstallerKind::none ? "unknown" : installer_kind_name(kind);
    std::string text = endpoint.href();
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", target);
    replace_all(text, "%7B%7Barch%7D%7D", arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", kind_name);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", target);
    replace_all(text, "{{arch}}", arch);
    replace_all(text, "{{bundle_type}}", kind_name);
    return url::parse_url(text);
}

Result<url::Url> template_endpoint(const UpdateClient& client, const url::Url& endpoint, InstallerKind kind) {
    return template_endpoint(endpoint, client.currentVersion, client.target, client.arch, kind);
}

}  // namespace velmora::update
