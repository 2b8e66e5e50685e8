/*
 * Puts the shell's native backend on GTK and WebKitGTK: a GtkBackend creates the GTK loop, makes
 * top-level windows that each hold one web view, runs and quits the loop, and posts tasks onto it.
 * create_event_loop has to come first. It initialises GTK, records the loop thread and builds the
 * default web context from the profile folder, which each window shares unless it asks for
 * incognito or its own data folder. Every window carries a WindowState as object data. Page
 * messages arrive through a message handler in a separate script world and go to the events_ sink,
 * and its answer returns to the page as [ok, text]. App assets are served through a registered URI
 * scheme from the Assets given with the loop options.
 */
#include "platform/gtk/gtk_backend.hpp"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/gtk/frame_extents_x11.hpp"
#include "platform/gtk/gtk_compat.hpp"
#include "platform/gtk/profile_folder.hpp"
#include "platform/shell/native_backend.hpp"
#include "platform/shell/window_geometry.hpp"

namespace velmora::gtk {

namespace {

using shell::centred_frame_position;
using shell::Point;
using shell::Rect;

// Owns one reference of a GObject.
template <class T>
class Ref {
public:
    Ref() = default;
    // Adopts a reference that is already owned, such as the one a *_new call returns; it does not
    // add one.
    explicit Ref(T* object) : object_(object) {}
    // A copy takes its own reference, so both copies can unref when they are destroyed.
    Ref(const Ref& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    // Copy-and-swap: the by-value argument already took its reference, and its destructor drops
    // the object this Ref held before.
    Ref& operator=(Ref other) {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) g_object_unref(object_);
    }
    T* get() const { return object_; }

private:
    T* object_ = nullptr;
};

// Returns the message and frees the error; a null error, or one without a message, gives "unknown
// error".
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// On Linux the main thread's thread id equals the process id.
bool on_main_thread() { return ::gettid() == ::getpid(); }

// HOME wins when it is set and not empty, then the password entry; null when neither is found.
const char* home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_dir : nullptr;
}

std::string mime_type(std::string_view path) {
    static const std::map<std::string_view, std::string_view> types = {
        {".html", "text/html"},       {".htm", "text/html"},        {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},         {".json", "application/json"},
        {".svg", "image/svg+xml"},    {".png", "image/png"},        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},        {".webp", "image/webp"},
        {".ico", "image/x-icon"},     {".woff", "font/woff"},       {".woff2", "font/woff2"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},
    };
    // Only an extension after the last slash counts, matched case-sensitively: in "a.b/index" the
    // dot lies before the slash, and "x.HTML" is not in the table, so both get
    // application/octet-stream.
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        if (auto it = types.find(path.substr(dot)); it != types.end()) return std::string(it->second);
    return "application/octet-stream";
}

class GtkBackend;

// Owned by its GtkWindow through object data and deleted by the destroy notify when the widget
// lets the data go.
struct WindowState {
    GtkBackend* backend = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;
    std::string address;
    // Makes start_loading load once, even if the map-event fires again when the window is mapped a
    // second time.
    bool loading = false;
};

// Set on each persistent context and taken off again by the first load made in that context.
constexpr const char* cookie_file_key = "velmora-cookie-file";

// What centring a window used, until the window manager's frame is known.
struct Centring {
    int width = 0;
    int height = 0;
    FrameExtents frame;
};
constexpr const char* centring_key = "velmora-centring";
// A window manager answers within milliseconds; one that does not still gets the window placed
// again once it tells the frame.
constexpr std::chrono::milliseconds frame_request_wait{500};

class GtkBackend final : public shell::Backend {
public:
    // anyThread skips the main-thread check; GTK's error text goes into both the message and the
    // error's kind.
    Result<void> create_event_loop(const shell::EventLoopOptions& options) override {
        if (!options.anyThread && !on_main_thread())
            return fail("the event loop must be created on the main thread", "EventLoopNotOnMainThread");
        GError* error = nullptr;
        if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
            const std::string reason = take_error(error);
            return fail("failed to initialise GTK: " + reason, "EventLoopCreation(\"" + reason + "\")");
        }
        // on_loop_thread compares against this thread, and only once loopCreated_ is set.
        loopThread_ = ::pthread_self();
        loopCreated_ = true;
        assets_ = options.assets;
        icon_ = options.defaultWindowIcon;
        // May give no folder, in which case profile_ stays empty and the default context uses
        // WebKit's own location.
        profile_ = profile_folder(options.identifier, std::getenv("XDG_DATA_HOME"), home_folder());
        defaultContext_ = make_web_context(profile_, false);
        return {};
    }

    // Expects a non-null settings pointer; once GTK is up, every path returns success.
    Result<void> create_window(const shell::WindowRequest& request) override {
        const config::WindowSettings& settings = *request.settings;
        // Freed with the widget through the destroy notify passed below.
        auto* state = new WindowState;
        state->backend = this;
        state->label = settings.label;

        GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(widget);
        g_object_set_data_full(G_OBJECT(widget), "velmora-window", state,
                               [](gpointer data) { delete static_cast<WindowState*>(data); });
        configure_window(window, settings);

        WebKitWebView* view = create_web_view(settings, request, state);
        state->view = view;
        gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

        // Looks the state up on the widget rather than capturing it, and reports the window's
        // label to the sink if there is one.
        g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                             auto* s = static_cast<WindowState*>(g_object_get_data(G_OBJECT(w), "velmora-window"));
                             if (s && s->backend->events_) s->backend->events_->window_destroyed(s->label);
                         }),
                         nullptr);
        // Returning TRUE stops the close request; set_deletable has already asked the manager to
        // hide the close button.
        if (!settings.closable)
            g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                                 return TRUE;
                             }),
                             nullptr);

        // Set before anything is shown, because start_loading reads it and may run right below.
        state->address = window_address(settings.url);
        if (settings.visible) {
            // The page starts loading once the window is on screen: preparing the web engine's
            // storage takes long enough to hold the window up.
            g_signal_connect(widget, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                 start_loading(*static_cast<WindowState*>(data));
                                 return FALSE;
                             }),
                             state);
            gtk_widget_show_all(widget);
            // Presenting raises the window and asks for focus as well as mapping it.
            if (settings.focus) gtk_window_present(window);
        } else {
            // Only the view is made visible, so a later show of the window shows the page too;
            // loading starts at once since no map-event is awaited.
            gtk_widget_show(GTK_WIDGET(view));
            start_loading(*state);
        }
        return {};
    }

    int run() override {
        running_ = true;
        // Queued at high priority so loop_ready runs before other idle work once the loop starts.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkBackend*>(data);
                if (self->events_) self->events_->loop_ready();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        // A quit that came before run leaves gtk_main out, and the status passed to it is
        // returned.
        if (!quitRequested_) gtk_main();
        running_ = false;
        return status_;
    }

    void quit(int status) override {
        status_ = status;
        quitRequested_ = true;
        // At level 0 no loop is running yet; the flag alone keeps run from entering one.
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    bool on_loop_thread() const override { return loopCreated_ && ::pthread_equal(::pthread_self(), loopThread_); }
    bool loop_running() const override { return running_; }

    bool post_to_loop(std::function<void()> task) override {
        // Refuses, returning false, when the loop is not running.
        if (!running_) return false;
        // The task is moved to the heap and deleted by the destroy notify after it runs. On the
        // default context GLib runs it at once if the caller owns that context, and queues it
        // otherwise.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    // The function it builds posts the record and resolves with the text, or rejects with it when
    // ok is false.
    std::string page_transport_script() const override {
        // The host answers [ok, text] (see reply_to_page).
        return "(() => { const handler = window.webkit.messageHandlers." + std::string(page_message_handler) +
               "; return (message, invokeKey, origin, document) => handler.postMessage({ message, invokeKey, origin, "
               "document }).then((reply) => { if (reply[0]) return reply[1]; throw reply[1]; }); })()";
    }

private:
    Ref<WebKitWebContext> make_web_context(const std::optional<std::filesystem::path>& folder, bool ephemeral) {
        Ref<WebKitWebsiteDataManager> manager;
        // Ephemeral contexts keep nothing on disk; a folder serves for both data and cache;
        // without either, WebKit's defaults are used.
        if (ephemeral) {
            manager = Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
        } else if (folder) {
            const std::string path = folder->string();
            manager = Ref<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
                "base-data-directory", path.c_str(), "base-cache-directory", path.c_str(), nullptr));
        }
        Ref<WebKitWebContext> context(manager.get() ? webkit_web_context_new_with_website_data_manager(manager.get())
                                                    : webkit_web_context_new());
        if (folder && !ephemeral) {
            // Cookies persist only with a cookie file; setting it starts the network process, so
            // it waits for the first load (see start_loading).
            g_object_set_data_full(G_OBJECT(context.get()), cookie_file_key,
                                   g_strdup((*folder / "cookies.sqlite").c_str()), g_free);
        }
        // Registered as secure, so pages from the asset scheme are treated like pages from a
        // secure origin.
        if (assets_) {
            webkit_web_context_register_uri_scheme(context.get(), std::string(asset_scheme).c_str(), &serve_asset,
                                                   this, nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(
                webkit_web_context_get_security_manager(context.get()), std::string(asset_scheme).c_str());
        }
        return context;
    }

    // Each incognito window gets a new ephemeral context, kept for the backend's lifetime. Data
    // folders share one context per path string, so "/a" and "/a/" get two.
    WebKitWebContext* context_for(const config::WindowSettings& settings) {
        if (settings.incognito) {
            ephemeralContexts_.push_back(make_web_context(std::nullopt, true));
            return ephemeralContexts_.back().get();
        }
        if (!settings.dataDirectory) return defaultContext_.get();
        const std::string key = settings.dataDirectory->string();
        auto it = folderContexts_.find(key);
        if (it == folderContexts_.end()) it = folderContexts_.emplace(key, make_web_context(settings.dataDirectory, false)).first;
        return it->second.get();
    }

    void configure_window(GtkWindow* window, const config::WindowSettings& settings) {
        gtk_window_set_title(window, settings.title.c_str());
        // Sizes are rounded to whole pixels: 799.6 becomes 800.
        const int width = static_cast<int>(std::lround(settings.width));
        const int height = static_cast<int>(std::lround(settings.height));
        gtk_window_set_default_size(window, width, height);
        gtk_window_set_resizable(window, settings.resizable);
        gtk_window_set_decorated(window, settings.decorations);
        gtk_window_set_deletable(window, settings.closable);
        gtk_window_set_keep_above(window, settings.alwaysOnTop);
        gtk_window_set_keep_below(window, settings.alwaysOnBottom);
        gtk_window_set_skip_taskbar_hint(window, settings.skipTaskbar);
        gtk_window_set_accept_focus(window, settings.focusable);
        gtk_window_set_focus_on_map(window, settings.focus);
        if (settings.visibleOnAllWorkspaces) gtk_window_stick(window);

        GdkGeometry geometry{};
        int hints = 0;
        // A missing bound of the pair becomes 0, so a minimum width alone leaves the height free.
        if (settings.minWidth || settings.minHeight) {
            geometry.min_width = static_cast<int>(std::lround(settings.minWidth.value_or(0)));
            geometry.min_height = static_cast<int>(std::lround(settings.minHeight.value_or(0)));
            hints |= GDK_HINT_MIN_SIZE;
        }
        // A missing maximum becomes G_MAXINT, so maxWidth 1000 alone gives 1000 by unbounded.
        if (settings.maxWidth || settings.maxHeight) {
            geometry.max_width = settings.maxWidth ? static_cast<int>(std::lround(*settings.maxWidth)) : G_MAXINT;
            geometry.max_height = settings.maxHeight ? static_cast<int>(std::lround(*settings.maxHeight)) : G_MAXINT;
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

        // Used only if the buffer holds width times height times four bytes, counted in size_t; a
        // 32 by 32 icon needs 4096.
        if (icon_ && icon_->rgba.size() >= std::size_t{icon_->width} * icon_->height * 4) {
            // The pixels are static data: the pixbuf borrows them.
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                         static_cast<int>(icon_->width),
                                                         static_cast<int>(icon_->height),
                                                         static_cast<int>(icon_->width * 4), nullptr, nullptr);
            gtk_window_set_icon(window, pixbuf);
            g_object_unref(pixbuf);
        }

        // A position needs both x and y; with only one of them the window is centred if center is
        // set.
        if (settings.x && settings.y) {
            gtk_window_move(window, static_cast<int>(std::lround(*settings.x)),
                            static_cast<int>(std::lround(*settings.y)));
        } else if (settings.center) {
            place_centred(window, width, height);
        }
        // Maximize and fullscreen come after placement, so the placed position is the one the
        // window leaves them to.
        if (settings.maximized) gtk_window_maximize(window);
        if (settings.fullscreen) gtk_window_fullscreen(window);
    }

    // Centred with the window manager's frame, asked for before mapping so that the window
    // appears where it stays; a manager that tells the frame only once the window is mapped gets
    // it placed again then.
    static void place_centred(GtkWindow* window, int width, int height) {
        // Without this mask no property-notify-event arrives for the frame.
        gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK);
        // With no answer the frame is zero, and the window is centred as if it had none.
        const FrameExtents frame = request_frame_extents(window, frame_request_wait).value_or(FrameExtents{});
        move_centred(window, width, height, frame);
        g_object_set_data_full(G_OBJECT(window), centring_key, new Centring{width, height, frame},
                               [](gpointer data) { delete static_cast<Centring*>(data); });
        g_signal_connect(window, "property-notify-event",
                         G_CALLBACK(+[](GtkWidget* widget, GdkEventProperty* event, gpointer) -> gboolean {
                             // Ignored until the window is mapped, so only the frame the manager
                             // gives the mapped window can move it again.
                             if (!frame_extents_changed(*event) || !gtk_widget_get_mapped(widget)) return FALSE;
                             auto* centring = static_cast<Centring*>(g_object_get_data(G_OBJECT(widget), centring_key));
                             if (!centring) return FALSE;
                             const auto frame = frame_extents(GTK_WINDOW(widget));
                             // An equal frame means the first placement was already right, so the
                             // window is not moved.
                             if (frame && *frame != centring->frame)
                                 move_centred(GTK_WINDOW(widget), centring->width, centring->height, *frame);
                             // Clearing the data deletes the Centring, so later changes find none
                             // and the window is placed again at most once.
                             g_object_set_data(G_OBJECT(widget), centring_key, nullptr);
                             return FALSE;
                         }),
                         nullptr);
    }

    // The work area and the frame are in device pixels, the move in logical ones.
    static void move_centred(GtkWindow* window, int width, int height, const FrameExtents& frame) {
        // Without a primary monitor the window stays where GTK puts it.
        GdkMonitor* monitor = compat::primary_monitor(gtk_widget_get_display(GTK_WIDGET(window)));
        if (!monitor) return;
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        // At scale 2 a 1920 by 1080 work area becomes 3840 by 2160 device pixels and an 800 wide
        // window 1600; the result is divided back down, truncating.
        const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const Rect device{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
        const Point at = centred_frame_position(device, width * scale, height * scale, frame);
        gtk_window_move(window, at.x / scale, at.y / scale);
    }

    WebKitWebView* create_web_view(const config::WindowSettings& settings, const shell::WindowRequest& request,
                                   WindowState* state) {
        WebKitUserContentManager* content = create_page_channel(request, state);

        // Otherwise the chosen folder is created, and any error is ignored.
        if (!profile_ && !settings.dataDirectory) {
            // No profile folder: the web engine keeps its own default location.
        } else {
            std::error_code ignored;
            std::filesystem::create_directories(settings.dataDirectory ? *settings.dataDirectory : *profile_, ignored);
        }

        // The site's media may start playing with sound, without a gesture.
        WebKitWebsitePolicies* policies = compat::website_policies_allowing_autoplay();
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_for(settings),
                                                  "user-content-manager", content, "website-policies", policies,
                                                  nullptr));
        // The local references are dropped once the view is built.
        g_object_unref(policies);
        g_object_unref(content);

        WebKitSettings* web = webkit_web_view_get_settings(view);
        if (settings.userAgent) webkit_settings_set_user_agent(web, settings.userAgent->c_str());
        webkit_settings_set_enable_javascript(web, !settings.javascriptDisabled);
#ifdef NDEBUG
        // Developer tools default to off in builds with NDEBUG and to on otherwise.
        const bool devtools = settings.devtools.value_or(false);
#else
        const bool devtools = settings.devtools.value_or(true);
#endif
        webkit_settings_set_enable_developer_extras(web, devtools);
        if (settings.backgroundColor) {
            const auto& c = *settings.backgroundColor;
            // Each 0 to 255 channel becomes 0 to 1: 255 gives 1.0.
            GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
            webkit_web_view_set_background_color(view, &rgba);
        }

        // A page's request for a new window opens nothing.
        g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer)
                                                        -> GtkWidget* { return nullptr; }),
                         nullptr);
        // All other decisions keep WebKit's default (FALSE); new-window actions are ignored, which
        // together with "create" keeps every window out.
        g_signal_connect(view, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) -> gboolean {
                             if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }),
                         nullptr);
        return view;
    }

    // The sender and the message handler live in a script world of their own, so that no page
    // script reaches the invoke key or the transport; every frame gets the scripts.
    static WebKitUserContentManager* create_page_channel(const shell::WindowRequest& request, WindowState* state) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const std::string world(sender_world);
        const std::string handler(page_message_handler);
        // The signal's detail names the handler. The state passed as user data lives as long as
        // the window.
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                         G_CALLBACK(&on_page_message), state);
        compat::register_message_handler_with_reply(content, handler.c_str(), world.c_str());
        auto add = [&](WebKitUserScript* script) {
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        };
        constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        constexpr auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        // The sender script runs only in the sender world. Init scripts run in the page's own
        // world, in every frame, at document start.
        if (!request.senderScript.empty())
            add(webkit_user_script_new_for_world(request.senderScript.c_str(), frames, start, world.c_str(), nullptr,
                                                 nullptr));
        for (const auto& source : request.initScripts)
            add(webkit_user_script_new(source.c_str(), frames, start, nullptr, nullptr));
        // The caller owns the returned reference.
        return content;
    }

    static void start_loading(WindowState& state) {
        if (state.loading) return;
        state.loading = true;
        GObject* context = G_OBJECT(webkit_web_view_get_context(state.view));
        // Stealing takes the path off without freeing it, so only the first load in a context sets
        // the cookie file, and later windows find nothing.
        if (auto* cookies = static_cast<gchar*>(g_object_steal_data(context, cookie_file_key))) {
            WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(state.view);
            webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                         cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
            g_free(cookies);
        }
        webkit_web_view_load_uri(state.view, state.address.c_str());
    }

    static std::string window_address(const config::WindowUrl& url) {
        // External and custom URLs load as written.
        if (const auto* external = std::get_if<config::ExternalUrl>(&url)) return external->url.href();
        if (const auto* custom = std::get_if<config::CustomProtocolUrl>(&url)) return custom->url.href();
        std::string path = std::get<config::AppUrl>(url).path.generic_string();
        while (path.starts_with('/')) path.erase(0, 1);
        return std::string(asset_origin) + "/" + path;
    }

    // The text of a string property of the sender's record, exactly: NULs included.
    static std::optional<std::string> record_text(JSCValue* record, const char* name) {
        // A missing property, or one that is not a string, gives nothing.
        JSCValue* value = jsc_value_object_get_property(record, name);
        std::optional<std::string> text;
        if (jsc_value_is_string(value)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // Empty bytes may come with a null pointer; they give "".
            text.emplace(data ? data : "", size);
            g_bytes_unref(bytes);
        }
        g_object_unref(value);
        return text;
    }

    // Always a value, [ok, text], never the reply's error message: that is a C string, which a
    // NUL would cut short.
    static void reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context, const Result<std::string>& result) {
        // On failure the error's text is what goes back to the page.
        const std::string& text = result ? *result : result.error().text();
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* string = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        // The array holds [ok, text].
        JSCValue* answer = jsc_value_new_array(context, G_TYPE_BOOLEAN, gboolean(result.has_value()), JSC_TYPE_VALUE,
                                               string, G_TYPE_NONE);
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        g_object_unref(string);
    }

    static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
        auto* state = static_cast<WindowState*>(data);
        JSCContext* context = jsc_value_get_context(value);
        std::optional<std::string> body, key, origin, document;
        // A message that is not an object leaves all four fields empty and is rejected below.
        if (jsc_value_is_object(value)) {
            body = record_text(value, "message");
            key = record_text(value, "invokeKey");
            origin = record_text(value, "origin");
            document = record_text(value, "document");
        }
        // All four fields have to be strings, and there has to be a sink to give them to.
        if (!state->backend->events_ || !body || !key || !origin || !document) {
            reply_to_page(reply, context, fail("invalid page message"));
            return TRUE;
        }

        shell::PageMessage message;
        message.body = std::move(*body);
        message.invokeKey = std::move(*key);
        // Window and web view share the label, since each window has one view.
        message.caller.window = state->label;
        message.caller.webview = state->label;
        message.caller.origin = std::move(*origin);
        // Local only when the origin equals the asset origin exactly.
        message.caller.local = message.caller.origin == asset_origin;
        message.caller.document = std::move(*document);

        // The references keep the context and the reply alive until the sink answers, perhaps
        // after this returns. Each run of the callback drops them.
        g_object_ref(context);
        webkit_script_message_reply_ref(reply);
        state->backend->events_->page_message(message, [context, reply](Result<std::string> result) {
            reply_to_page(reply, context, result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
        // TRUE tells WebKit the reply is taken care of here.
        return TRUE;
    }

    static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        // A request without a path is served as "/".
        const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
        // "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html", so an
        // unknown path falls back to the root page; only without that page is the request not
        // found.
        for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
            auto bytes = self->assets_->read_asset(candidate);
            if (!bytes) continue;
            const auto size = static_cast<gint64>(bytes->size());
            // The bytes move to a heap vector that the GBytes deletes when the stream is done with
            // them.
            auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
            GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                      owned);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
            g_bytes_unref(body);
            // The type comes from the candidate that matched, so "/about" served from
            // "/about.html" goes out as text/html.
            webkit_uri_scheme_request_finish(request, stream, size, mime_type(candidate).c_str());
            g_object_unref(stream);
            return;
        }
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    // Meaningful only once loopCreated_ is set.
    pthread_t loopThread_{};
    bool loopCreated_ = false;
    // Atomic, since post_to_loop and loop_running may be called from other threads.
    std::atomic<bool> running_{false};
    bool quitRequested_ = false;
    int status_ = 0;
    const shell::Assets* assets_ = nullptr;
    std::optional<shell::RgbaIcon> icon_;
    std::optional<std::filesystem::path> profile_;
    Ref<WebKitWebContext> defaultContext_;
    std::map<std::string, Ref<WebKitWebContext>> folderContexts_;
    std::vector<Ref<WebKitWebContext>> ephemeralContexts_;
};

}  // namespace

// Each call makes a new backend; none of the work happens before create_event_loop.
std::shared_ptr<shell::Backend> create_gtk_backend() { return std::make_shared<GtkBackend>(); }

}  // namespace velmora::gtk

namespace velmora::shell {

// The shell's hook for its native backend, served here by the GTK one.
std::shared_ptr<Backend> create_native_backend() { return gtk::create_gtk_backend(); }

}  // namespace velmora::shell
