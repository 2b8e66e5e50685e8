// The backend of this build, chosen at compile time: each backend's library defines it
// (platform/gtk on Debian, platform/win32/shell on Windows).
#pragma once

#include <memory>

#include "platform/shell/backend.hpp"

namespace velmora::shell {

std::shared_ptr<Backend> create_native_backend();

}  // namespace velmora::shell
