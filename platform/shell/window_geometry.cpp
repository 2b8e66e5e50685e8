/*
 * Turns logical window settings into device-pixel geometry. A DPI becomes a scale, logical sizes
 * are scaled and rounded, and frame extents are added to give outer sizes, centred positions and
 * drag limits.
 */
#include "platform/shell/window_geometry.hpp"

#include <cmath>

namespace velmora::shell {

// A dpi of 144 gives 1.5, and 0 gives 1.
double scale_factor(unsigned dpi) { return dpi ? static_cast<double>(dpi) / base_dpi : 1.0; }

Size physical_size(double logicalWidth, double logicalHeight, double scale) {
    // lround rounds halves away from zero: 800 by 600 at 1.25 gives 1000 by 750, and a scaled
    // 100.5 becomes 101.
    return {static_cast<int>(std::lround(logicalWidth * scale)), static_cast<int>(std::lround(logicalHeight * scale))};
}

Point centred_position(const Rect& workarea, int outerWidth, int outerHeight) {
    // Integer division truncates toward zero: a workarea at x 0 with width 1920 and an outer width
    // of 1001 gives x 459.
    return Point{workarea.x + (workarea.width - outerWidth) / 2, workarea.y + (workarea.height - outerHeight) / 2};
}

Point centred_frame_position(const Rect& workarea, int innerWidth, int innerHeight, const FrameExtents& frame) {
    return centred_position(workarea, innerWidth + frame.left + frame.right, innerHeight + frame.top);
}

Size outer_size(const Size& inner, const FrameExtents& frame) {
    return {inner.width + frame.left + frame.right, inner.height + frame.top + frame.bottom};
}

WindowPlacement initial_placement(const config::WindowSettings& settings, double scale, const Rect& workarea,
                                  const FrameExtents& standardFrame, const FrameExtents& frame) {
    const Size inner = physical_size(settings.width, settings.height, scale);
    WindowPlacement placement{std::nullopt, outer_size(inner, frame)};
    if (settings.x && settings.y) {
        // Explicit coordinates are scaled and rounded in the same way as sizes.
        const Size at = physical_size(*settings.x, *settings.y, scale);
        placement.position = Point{at.width, at.height};
    } else if (settings.center) {
        placement.position = centred_frame_position(workarea, inner.width, inner.height, standardFrame);
    }
    return placement;
}

SizeLimit outer_limit(const std::optional<double>& logicalWidth, const std::optional<double>& logicalHeight,
                      double scale, const FrameExtents& frame) {
    // A missing side is computed as 0 and then dropped, so it yields no limit rather than the
    // frame's size.
    const Size inner = physical_size(logicalWidth.value_or(0), logicalHeight.value_or(0), scale);
    const Size outer = outer_size(inner, frame);
    SizeLimit limit;
    if (logicalWidth) limit.width = outer.width;
    if (logicalHeight) limit.height = outer.height;
    return limit;
}

}  // namespace velmora::shell
