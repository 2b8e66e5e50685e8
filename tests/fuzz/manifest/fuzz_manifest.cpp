// Response bodies through the manifest reader, and the same bytes through the version and date
// readers; whatever reads must write back to text that reads the same. The JSON text reader
// must agree with nlohmann's on every text without a NUL and within the nesting limit: both
// refuse it, or both read the same value; deeper, it refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/check/endpoint_loop.hpp"
#include "update/check/json_text.hpp"
#include "update/check/release_artifact.hpp"
#include "update/check/release_date.hpp"
#include "base/semver/semantic_version.hpp"

using namespace velmora::update;
using namespace velmora::semver;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void round_trip_version(const SemanticVersion& v) {
    auto back = parse_version(to_string(v));
    check(back && *back == v);
    check(compare_versions(v, *back) == 0 && !is_newer_version(v, *back));
}

bool same_types(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same_types(*x, *y)) return false;
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_types(a[i], b[i])) return false;
    }
    return true;
}

// How many arrays and objects are open at the deepest point.
std::size_t nesting(const nlohmann::json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& member : value) deepest = std::max(deepest, nesting(member));
    return deepest + 1;
}

void round_trip_date(const OffsetDateTime& d) {
    auto back = parse_rfc3339(to_rfc3339(d));
    check(back && *back == d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (auto v = parse_version(bytes)) {
        check(to_string(*v) == bytes);
        round_trip_version(*v);
    }
    if (auto d = parse_rfc3339(bytes)) round_trip_date(*d);

    const auto ours = read_json_text(bytes);
    if (bytes.find('\0') != std::string_view::npos) {
        check(!ours);
    } else if (const auto theirs = nlohmann::json::parse(bytes, nullptr, false); nesting(theirs) > json_nesting_limit) {
        check(!ours);
    } else {
        check(ours.has_value() == !theirs.is_discarded());
        // dump() tells 1, 1u and 1.0 apart only partly; the types are compared as well.
        if (ours) check(ours->dump() == theirs.dump() && same_types(*ours, theirs));
    }

    EndpointLoop loop;
    auto outcome = outcome_of_body(std::string(bytes));
    if (auto* read = std::get_if<ManifestRead>(&outcome)) {
        const ReleaseManifest& m = read->release.manifest;
        round_trip_version(m.version);
        if (m.pubDate) round_trip_date(*m.pubDate);
        check(m.platforms || (m.url && m.signature));
        if (!m.platforms) check(select_release_artifact("windows", "x86_64", m, InstallerKind::nsis).has_value());
    }
    loop.feed(std::move(outcome));
    UpdateClient client;
    client.currentVersion = SemanticVersion{1, 0, 0, {}, {}};
    auto result = std::move(loop).finish(client, InstallerKind::nsis);
    if (result && *result) check(is_newer_version(*parse_version((*result)->version), client.currentVersion));
    return 0;
}
