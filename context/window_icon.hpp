// The default window icon, compiled in.
#pragma once

#include "platform/shell/rgba_icon.hpp"

namespace velmora::context {

// 32 by 32, generated from icons/32x32.png.
shell::RgbaIcon default_window_icon();

}  // namespace velmora::context
