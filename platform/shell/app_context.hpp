// The application context: everything the window-shell platform is told about the application
// before it starts it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/acl/access_authority.hpp"
#include "platform/config/app_settings.hpp"
#include "platform/config/package_details.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/rgba_icon.hpp"

namespace velmora::shell {

struct AppContext {
    config::AppSettings settings{};
    config::PackageDetails packageDetails{};
    std::optional<std::vector<std::uint8_t>> auxBytes{};
    std::optional<RgbaIcon> defaultWindowIcon{};
    acl::AccessAuthority authority{};
    std::unique_ptr<Assets> assets{};
    std::optional<std::vector<std::string_view>> auxList{};  // extra start-up scripts for every web view
};

}  // namespace velmora::shell
