// A window icon from raw pixels: the platform gives every window the application's default
// icon this way, without reading the program's resources.
#pragma once

#include <windows.h>

#include "platform/shell/rgba_icon.hpp"

namespace velmora::win32 {

// A 32-bit icon with the pixels' own alpha; null when the pixels do not fill the size or the
// system refuses. The caller destroys it (DestroyIcon).
HICON create_icon(const shell::RgbaIcon& icon);

}  // namespace velmora::win32
