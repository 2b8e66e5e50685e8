// The page-to-host channel: start-up scripts for every document, and the judging and routing
// of each message a page sends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/app_handle.hpp"

namespace velmora::shell {

// Name of the object the start-up scripts define on every page.
inline constexpr std::string_view page_internals_name = "__VELMORA_INTERNALS__";

struct PageScripts {
    // Holds this run's invoke key: the backend runs it where no page script can reach.
    std::string sender;
    // In the page's world, in order: the page's command interface with the window labels, the
    // plugins' scripts in store order, then the context's extra scripts.
    std::vector<std::string> page;
};

PageScripts page_start_scripts(ApplicationHandle& app, std::string_view window_label, std::string_view transport);

// Judges one message by the access authority and hands it to its plugin or to the
// application's command handler; `reply` gets the result as JSON text.
void handle_page_message(ApplicationHandle& app, const PageMessage& message, const BackendEvents::Reply& reply);

}  // namespace velmora::shell
