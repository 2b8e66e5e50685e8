/*
 * Picks the web engine's profile folder from the two values passed in, joining the identifier to
 * the first usable one.
 */
#include "platform/gtk/profile_folder.hpp"

namespace velmora::gtk {

std::optional<std::filesystem::path> profile_folder(std::string_view identifier, const char* xdgDataHome,
                                                    const char* home) {
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute())
        return std::filesystem::path(xdgDataHome) / identifier;
    // An empty HOME counts as unknown, as an empty XDG_DATA_HOME does above.
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / identifier;
    return std::nullopt;
}

}  // namespace velmora::gtk
