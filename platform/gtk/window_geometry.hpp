// Placement rules for new windows, free of any toolkit.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::gtk {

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

// The frame a window manager draws around the client area, in device pixels.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// Centred in `workarea` without clamping; halves by whole-number division.
Point centred_position(const Rect& workarea, int outerWidth, int outerHeight);

// Where the frame's top-left corner goes when the outer size, the inner size plus the frame's
// full width and plus the part above the client area, is centred in `workarea`.
Point centred_frame_position(const Rect& workarea, int innerWidth, int innerHeight, const FrameExtents& frame);

// The web engine's profile folder: $XDG_DATA_HOME (only when absolute), else $HOME/.local/share,
// joined with the identifier; nothing when neither is known.
std::optional<std::filesystem::path> profile_folder(std::string_view identifier, const char* xdgDataHome,
                                                    const char* home);

}  // namespace velmora::gtk
