// Where the web engine keeps the site's profile on this system.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::gtk {

// $XDG_DATA_HOME (only when absolute), else $HOME/.local/share, joined with the identifier;
// nothing when neither is known.
std::optional<std::filesystem::path> profile_folder(std::string_view identifier, const char* xdgDataHome,
                                                    const char* home);

}  // namespace velmora::gtk
