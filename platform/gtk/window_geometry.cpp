/*
 * Centres a new window in a work area, either from its outer size or from its client size plus the
 * frame, and finds the profile folder.
 */
#include "platform/gtk/window_geometry.hpp"

namespace velmora::gtk {

Point centred_position(const Rect& workarea, int outerWidth, int outerHeight) {
    // A width of 1920 with an outer width of 800 gives x 560; a window wider than the area gets an
    // x left of the area's edge.
    return Point{workarea.x + (workarea.width - outerWidth) / 2, workarea.y + (workarea.height - outerHeight) / 2};
}

Point centred_frame_position(const Rect& workarea, int innerWidth, int innerHeight, const FrameExtents& frame) {
    // The frame's bottom is left out: an inner 800x600 with left 2, right 2 and top 30 is centred
    // as 804x630.
    return centred_position(workarea, innerWidth + frame.left + frame.right, innerHeight + frame.top);
}

std::optional<std::filesystem::path> profile_folder(std::string_view identifier, const char* xdgDataHome,
                                                    const char* home) {
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute())
        return std::filesystem::path(xdgDataHome) / identifier;
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / identifier;
    return std::nullopt;
}

}  // namespace velmora::gtk
