// Request and response header lists: names keep their case, order is kept.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velmora::http {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

}  // namespace velmora::http
