/*
 * Builds the default RPM, macOS and iOS packaging records; RPM spells its values out, the others
 * take their member initialisers.
 */
#include "platform/config/bundle_settings.hpp"

namespace velmora::config {

RpmPackaging default_rpm_settings() {
    return RpmPackaging{.depends = std::nullopt, .release = "1", .epoch = 0, .files = {}};
}

MacosPackaging default_macos_settings() { return MacosPackaging{}; }

IosPackaging default_ios_settings() { return IosPackaging{}; }

}  // namespace velmora::config
