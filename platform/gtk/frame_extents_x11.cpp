/*
 * Reads, and asks for, the frame an X11 window manager draws around a GTK top-level window, which
 * EWMH keeps in the window's _NET_FRAME_EXTENTS property. request_frame_extents realizes the still
 * unmapped window and sends the manager a _NET_REQUEST_FRAME_EXTENTS client message. It then polls
 * the property through read_extents until it holds four 32-bit values or the wait runs out.
 * frame_extents reads the property once. frame_extents_changed lets a property-notify handler see
 * that the manager wrote a new value, so it can read the frame again. On a display that is not
 * X11, both readers give nothing.
 */
#include "platform/gtk/frame_extents_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace velmora::gtk {

namespace {

constexpr const char* extents_name = "_NET_FRAME_EXTENTS";
constexpr const char* request_name = "_NET_REQUEST_FRAME_EXTENTS";

// Asks for at most four longs from offset 0 without deleting the property. Anything but exactly
// four CARDINALs in format 32 gives nothing, and so does a window that has no such property.
std::optional<FrameExtents> read_extents(GdkDisplay* display, GdkWindow* window) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // An X error, for instance for a window that is already gone, is trapped and dropped, so the
    // result is simply empty.
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(x, GDK_WINDOW_XID(window),
                                          gdk_x11_get_xatom_by_name_for_display(display, extents_name), 0, 4, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    std::optional<FrameExtents> extents;
    if (status == Success && data && type == XA_CARDINAL && format == 32 && count == 4) {
        // Format-32 data arrives as longs, whatever their width.
        const auto* values = reinterpret_cast<const long*>(data);
        // EWMH orders the values left, right, top, bottom, and they go into FrameExtents in that
        // order.
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])};
    }
    // Freed no matter what the checks above decided, since data can be set while one of them
    // fails, for instance when count is below four.
    if (data) XFree(data);
    return extents;
}

}  // namespace

std::optional<FrameExtents> request_frame_extents(GtkWindow* window, std::chrono::milliseconds wait) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // The manager lists the hints it supports, and without this one no answer would come, so the
    // call returns at once instead of waiting out the full time.
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(request_name)))
        return std::nullopt;

    // Realizing gives the window an X id before it is mapped, which the request and the property
    // read both need.
    gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdkWindow);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, request_name);
    event.xclient.format = 32;
    // Sent to the root window with the substructure masks, which is how EWMH requests reach the
    // window manager; the message's data fields stay zero.
    XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);

    // The manager answers by setting the property; polling it leaves every event to GDK.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The property is read before the deadline is checked, so an answer that is already set
        // returns without sleeping, and a zero wait still reads once.
        if (auto extents = read_extents(display, gdkWindow)) return extents;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Steps of 2 ms: a 500 ms wait makes about 250 reads at most.
        g_usleep(2000);
    }
}

std::optional<FrameExtents> frame_extents(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!GDK_IS_X11_DISPLAY(display) || !gdkWindow) return std::nullopt;
    return read_extents(display, gdkWindow);
}

bool frame_extents_changed(const GdkEventProperty& event) {
    // Only a new value counts; the property's deletion is not reported as a change.
    return event.atom == gdk_atom_intern_static_string(extents_name) && event.state == GDK_PROPERTY_NEW_VALUE;
}

}  // namespace velmora::gtk
