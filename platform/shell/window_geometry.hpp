// Placement rules for new windows, free of any toolkit.
#pragma once

#include <optional>

#include "platform/config/window_settings.hpp"

namespace velmora::shell {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The frame a window manager or the system draws around the client area, in device pixels.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// Dots per inch of a scale factor of 1.
inline constexpr unsigned base_dpi = 96;

// A monitor's effective dots per inch over 96; 1 where the system could not tell (0).
double scale_factor(unsigned dpi);

// A logical size in device pixels at `scale`, each side to the nearest whole pixel.
Size physical_size(double logicalWidth, double logicalHeight, double scale);

// Centred in `workarea` without clamping; halves by whole-number division.
Point centred_position(const Rect& workarea, int outerWidth, int outerHeight);

// Where the frame's top-left corner goes when the outer size, the inner size plus the frame's
// full width and plus the part above the client area, is centred in `workarea`.
Point centred_frame_position(const Rect& workarea, int innerWidth, int innerHeight, const FrameExtents& frame);

// The whole window around an inner size: the frame on all four sides.
Size outer_size(const Size& inner, const FrameExtents& frame);

// A new window's outer rectangle in device pixels: its inner size at `scale` inside `frame`,
// the frame of its own style. It goes to "x" and "y" when both are set, else, when "center"
// is set, is centred in `workarea` by the frame of a standard window, `standardFrame`;
// otherwise the system chooses the place (no position).
struct WindowPlacement {
    std::optional<Point> position;
    Size outer;
};
WindowPlacement initial_placement(const config::WindowSettings& settings, double scale, const Rect& workarea,
                                  const FrameExtents& standardFrame, const FrameExtents& frame);

// The outer size a window may be dragged to, from its logical inner limits, at its current
// scale and with the frame of its current style; a side without a limit has none.
struct SizeLimit {
    std::optional<int> width;
    std::optional<int> height;
    friend bool operator==(const SizeLimit&, const SizeLimit&) = default;
};
SizeLimit outer_limit(const std::optional<double>& logicalWidth, const std::optional<double>& logicalHeight,
                      double scale, const FrameExtents& frame);

}  // namespace velmora::shell
