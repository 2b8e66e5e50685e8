// What the X helpers share about other clients' windows (Xlib in the interface).
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace velmora::testing {

// Windows come and go while they are looked at: a request on a window that just vanished
// must fail that request, not end the test process (Xlib's default handler exits).
// Installs a handler that ignores X errors, once per process.
void ignore_x_errors();

// The title a window manager would show: _NET_WM_NAME in UTF-8, else WM_NAME; empty if none.
std::string window_title(Display* display, Window window);

}  // namespace velmora::testing
