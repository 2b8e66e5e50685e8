// The yardstick: a bare GTK + WebKitGTK program that opens the same window as the product
// (title, inner and minimum size, centred, persistent profile, same address), nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

// Builds one window holding one web view, loads the address, then runs the GTK main loop until the
// window is destroyed.
int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // A first command-line argument replaces the default address.
    const char* address = argc > 1 ? argv[1] : "https://velmora.example/";
    const char* data = std::getenv("XDG_DATA_HOME");
    // The profile is a fixed bare-window folder under XDG_DATA_HOME, or under /tmp when that
    // variable is unset, so it persists from one start to the next.
    const std::string profile = std::string(data ? data : "/tmp") + "/bare-window";

    // Both the data and the cache base directories point at that one folder.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", profile.c_str(), "base-cache-directory", profile.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "维莫拉 · 全网影视");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    GdkGeometry geometry{};
    geometry.min_width = 1024;
    geometry.min_height = 680;
    // Only a minimum size of 1024 by 680 is hinted (GDK_HINT_MIN_SIZE); 1280 by 820 is just the
    // default size, and no maximum is set.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Closing the window ends gtk_main, so main returns 0 and the process exits.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
