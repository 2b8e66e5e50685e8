// Every GTK and WebKitGTK version check of the backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora::gtk::compat {

// Script messages that the sender can await, from a script world of its own: the host answers
// through a reply object.
inline void register_message_handler_with_reply(WebKitUserContentManager* content, const char* handler,
                                                const char* world) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler, world);
#else
#error "WebKitGTK 2.40 or later is needed for page messages with replies"
#endif
}

// The monitor new windows are placed on: the primary one, else the first.
inline GdkMonitor* primary_monitor(GdkDisplay* display) {
#if GTK_CHECK_VERSION(3, 22, 0)
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    return monitor;
#else
#error "GTK 3.22 or later is needed for monitor work areas"
#endif
}

// Website policies that let media start playing with sound, without a user gesture (WebKit's
// default lets only muted media start).
inline WebKitWebsitePolicies* website_policies_allowing_autoplay() {
#if WEBKIT_CHECK_VERSION(2, 30, 0)
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
#else
#error "WebKitGTK 2.30 or later is needed for autoplay policies"
#endif
}

}  // namespace velmora::gtk::compat
