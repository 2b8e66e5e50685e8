/*
 * Every call gives the defaults: proxy off and both texts empty.
 */
#include "platform/os/internet_settings.hpp"

namespace velmora::os {

InternetSettings read_internet_settings() { return {}; }

}  // namespace velmora::os
