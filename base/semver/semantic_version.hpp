// Semantic versions (SemVer 2.0.0 text form) and their order.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::semver {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // dot-separated identifiers after "-", empty when none
    std::string build;  // dot-separated identifiers after "+", empty when none

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Strict SemVer 2.0.0: no leading zeros in numbers or numeric pre-release identifiers,
// no empty identifiers, only [0-9A-Za-z-] in identifiers.
Result<SemanticVersion> parse_version(std::string_view text);

// Canonical text: "1.2.0", "2.0.0-beta.1+7".
std::string to_string(const SemanticVersion& version);

// Precedence with the build metadata as the last tie-break (see is_newer_version).
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// True when `release` ranks above `running`; equal or lower is never offered.
bool is_newer_version(const SemanticVersion& release, const SemanticVersion& running);

}  // namespace velmora::semver
