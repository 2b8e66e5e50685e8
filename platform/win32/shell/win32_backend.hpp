// The Windows backend of the window-shell platform: the event loop of the main thread, and
// native windows placed and sized in the primary monitor's pixels, each with its web view
// (web_view.hpp). velmora.exe's web view is the WebView2 host, which this tree cannot build:
// creating a window fails there, with the missing-runtime dialog first when no runtime is found.
#pragma once

#include <memory>

#include "platform/shell/backend.hpp"

namespace velmora::win32 {

std::shared_ptr<shell::Backend> create_win32_backend();

}  // namespace velmora::win32
