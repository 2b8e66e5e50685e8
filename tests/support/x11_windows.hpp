// What the X helpers share about other clients' windows (Xlib in the interface).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace velmora::testing {

// Windows come and go while they are looked at: a request on a window that just vanished
// must fail that request, not end the test process (Xlib's default handler exits).
// Installs a handler that ignores X errors, once per process.
void ignore_x_errors();

// A format-32 property of `window` of `type`, up to `length` items, as longs (the width Xlib
// gives them in); empty when the window has none.
std::vector<long> cardinals(Display* display, Window window, const char* name, Atom type, long length = 64);

// The title a window manager would show: _NET_WM_NAME in UTF-8, else WM_NAME; empty if none.
std::string window_title(Display* display, Window window);

}  // namespace velmora::testing
