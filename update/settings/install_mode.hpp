// How the Windows installer runs during an update.
#pragma once

namespace velmora::update {

enum class InstallMode : unsigned char { basicUi = 0, quiet = 1, passive = 2 };

}  // namespace velmora::update
