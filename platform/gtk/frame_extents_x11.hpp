// The frame an X11 window manager puts around a top-level window (EWMH _NET_FRAME_EXTENTS).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <optional>

#include "platform/shell/window_geometry.hpp"

namespace velmora::gtk {

using shell::FrameExtents;

// Realizes the unmapped `window` and asks the window manager for the frame it will give it
// (_NET_REQUEST_FRAME_EXTENTS), waiting at most `wait` for the answer. Nothing without an X11
// window manager that offers the request, or when no answer came in time.
std::optional<FrameExtents> request_frame_extents(GtkWindow* window, std::chrono::milliseconds wait);

// The frame the window manager has set on `window`, if it has set one.
std::optional<FrameExtents> frame_extents(GtkWindow* window);

// Whether `event` reports a change of the frame the window manager set.
bool frame_extents_changed(const GdkEventProperty& event);

}  // namespace velmora::gtk
