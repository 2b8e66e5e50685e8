// Request and response header lists: names keep their case, order is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::http {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// ASCII case-insensitive comparison, as header names compare.
bool header_name_equals(std::string_view a, std::string_view b) noexcept;

// The value of the first header named `name` (any letter case), if there is one.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) noexcept;

}  // namespace velmora::http
