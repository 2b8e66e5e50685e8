// The Windows backend of the window-shell platform: the event loop of the main thread, and
// web-view windows on the WebView2 Runtime. This tree has no WebView2 loader, so creating a
// window fails: with the missing-runtime dialog first when no runtime is installed.
#pragma once

#include <memory>

#include "platform/shell/backend.hpp"

namespace velmora::win32 {

std::shared_ptr<shell::Backend> create_win32_backend();

}  // namespace velmora::win32
