// The GTK 3 + WebKitGTK backend of the window-shell platform.
#pragma once

#include <memory>
#include <string_view>

#include "platform/shell/backend.hpp"

namespace velmora::gtk {

// Scheme under which the application's own assets are served ("velmora://localhost/...").
inline constexpr std::string_view asset_scheme = "velmora";
inline constexpr std::string_view asset_origin = "velmora://localhost";

// Name of the script message handler that carries page messages to the host, and of the
// script world where it and the sender live, apart from every page script.
inline constexpr std::string_view page_message_handler = "velmoraIpc";
inline constexpr std::string_view sender_world = "velmora-sender";

std::shared_ptr<shell::Backend> create_gtk_backend();

}  // namespace velmora::gtk
