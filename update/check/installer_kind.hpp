// The installer kind that packaging records in the program file.
#pragma once

#include <string_view>

namespace velmora::update {

// Packaging finds the marker by this prefix and overwrites the three characters after it:
// DEB, RPM, APP (AppImage), MSI or NSS (NSIS).
inline constexpr std::string_view installerKindMarkerPrefix = "__VELMORA_INSTALLER_KIND__:";

enum class InstallerKind : unsigned char { none, deb, rpm, appImage, msi, nsis };

// Reads the marker that packaging overwrites; none when it holds no packaged form.
InstallerKind installed_bundle_kind();

// The kind a marker text names: it must equal one of the packaged forms whole.
InstallerKind installer_kind_from_marker(std::string_view marker);

// "deb", "rpm", "appimage", "msi", "nsis"; empty for none.
std::string_view installer_kind_name(InstallerKind kind);

}  // namespace velmora::update
