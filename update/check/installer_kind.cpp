#include "update/check/installer_kind.hpp"

#include <array>
#include <cstddef>

namespace velmora::update {
namespace {

constexpr std::string_view kMarkerPrefix = installerKindMarkerPrefix;
constexpr std::size_t kMarkerLength = kMarkerPrefix.size() + 3;

// Volatile keeps the compiler from folding the reads into the value built here; its own section
// (8 characters, so PE files keep the name too) makes it easy to locate.
[[gnu::used, gnu::section(".vlmkind")]] volatile const char installer_kind_marker[kMarkerLength + 1] =
    "__VELMORA_INSTALLER_KIND__:NSS";

}  // namespace

InstallerKind installer_kind_from_marker(std::string_view marker) {
    if (marker.size() != kMarkerLength || !marker.starts_with(kMarkerPrefix)) return InstallerKind::none;
    const std::string_view suffix = marker.substr(kMarkerPrefix.size());
    if (suffix == "DEB") return InstallerKind::deb;
    if (suffix == "RPM") return InstallerKind::rpm;
    if (suffix == "APP") return InstallerKind::appImage;
    if (suffix == "MSI") return InstallerKind::msi;
    if (suffix == "NSS") return InstallerKind::nsis;
    return InstallerKind::none;
}

InstallerKind installed_bundle_kind() {
    std::array<char, kMarkerLength> bytes;
    for (std::size_t i = 0; i < kMarkerLength; ++i) bytes[i] = installer_kind_marker[i];
    return installer_kind_from_marker(std::string_view(bytes.data(), bytes.size()));
}

std::string_view installer_kind_name(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::deb: return "deb";
        case InstallerKind::rpm: return "rpm";
        case InstallerKind::appImage: return "appimage";
        case InstallerKind::msi: return "msi";
        case InstallerKind::nsis: return "nsis";
        case InstallerKind::none: break;
    }
    return {};
}

}  // namespace velmora::update
