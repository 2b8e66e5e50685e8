// The package details: name, version and descriptive texts of the application.
#pragma once

#include <string>
#include <string_view>

#include "base/semver/semantic_version.hpp"

namespace velmora::config {

struct PackageDetails {
    std::string name{};
    semver::SemanticVersion version{};
    std::string_view authors{};
    std::string_view description{};
    std::string_view packageName{};
    friend bool operator==(const PackageDetails&, const PackageDetails&) = default;
};

}  // namespace velmora::config
