// The desktop layer on GTK 3, WebKitGTK 4.1 and Ayatana AppIndicator.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>
#include <utility>

#include "../../background_tasks.h"
#include "../../log.h"
#include "../../system/browser.h"
#include "../desktop.h"
#include "../navigation.h"
#include "gtk_dialogs.h"
#include "gtk_menus.h"
#include "gtk_origin.h"
#include "halvo/files.h"

namespace halvo::platform {
namespace {

// WebKit names the page's language after the process locale. Under "C" or "POSIX" (a bare session,
// a service) that name is no language tag, and the page's number formatting throws on it.
void usableLanguageUnderCLocale(WebKitWebContext* context) {
    const gchar* const* names = g_get_language_names();
    // GLib lists the names in order of preference, so the first one stands for the process locale.
    std::string_view first = names && names[0] ? names[0] : "C";
    // A locale such as de_DE.UTF-8 leaves WebKit's own choice alone. C.UTF-8 is caught by the "C."
    // prefix and gets en-US like plain C.
    if (first != "C" && first != "POSIX" && !first.starts_with("C.")) return;
    const gchar* languages[] = {"en-US", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
}

// Composited in software, a scroll area with a layer of its own holds its tiles twice (as painted and
// as a software GL texture), and every scrolled frame composites the whole window again. Painted into
// the page's layer instead, the connected console's web process held about 20 MiB less and scrolled at
// the display's rate rather than at about 30 frames a second. Features are looked up by name: a WebKit
// without this one keeps its default.
void scrollAreasInPageLayer(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "AsyncOverflowScrolling") == 0) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
            break;
        }
    }
    // The features belong to the list, so it is released after the loop has finished with them.
    webkit_feature_list_unref(features);
}

std::string originPrefix() { return std::string(kOriginScheme) + "://" + std::string(kOriginHost) + "/"; }

// Owns the web context, the one window and the tray item, and lets other threads use them. Work
// from another thread is posted to the main loop while the caller blocks on changed_; a call
// already on the UI thread runs directly. The expected order is init, window and tray set-up, run,
// then destruction. Signal handlers and timers hold a raw pointer to this object, so it has to
// stay at one address while they can fire.
class GtkApp final : public App {
public:
    // Construct this on the thread that will run the main loop: its id is what onUiThread compares
    // against from then on.
    explicit GtkApp(const AppSettings& settings) : settings_(settings), uiThread_(std::this_thread::get_id()) {}
    ~GtkApp() override;

    Status init();

    Status createTray(const TrayItem& item) override;
    void createWindow(const WindowSettings& settings) override;
    void afterFirstPaint(std::function<void()> work) override;
    Geometry windowGeometry() override;
    bool handedOver() const override { return handedOver_; }
    void showWindow(std::string_view route) override;
    bool showing(std::string_view route) override;
    void setTrayEntry(std::string_view id, const std::string& label, bool visible) override;
    void setTrayAttention(bool attention) override;
    void onShutdown(std::function<void()> hook) override { shutdownHook_ = std::move(hook); }
    void quit() override;
    void runOnUiThread(const std::function<void()>& work) override;
    void showInfoDialog(const std::string& title, const std::string& message) override;
    bool ask(const Question& question) override;
    Status run() override;

private:
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }
    // Hands work to the UI thread without waiting for it; runOnUiThread is the form that waits.
    void post(std::function<void()> work);
    void quitOnUi();
    void answerBridge(JSCValue* value, WebKitScriptMessageReply* reply);
    // Runs the dialog `make` builds, one at a time, and returns its response.
    int runDialog(const std::function<GtkWidget*()>& make);
    // Kept up to date while the window lives, so Quit after closing it saves where it was.
    void rememberGeometry();
    // Closing only hides the window: the console keeps its state for the next showing.
    void closeWindow();
    void showWindowOnUi(std::string_view route);
    void runAfterFirstPaint();
    // One process per instance id; false when this one handed over to a running one.
    bool becomePrimaryInstance();
    void followColourScheme();
    void applyColourScheme(GVariant* value);

    static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
    static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
    static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onTerminateSignal(gpointer self);

    AppSettings settings_;
    std::thread::id uiThread_;
    WebKitWebContext* context_ = nullptr;
    // Set by createWindow and cleared, together with webView_, by the window's destroy handler, so
    // code that can run after quitting tests for null first.
    GtkWidget* window_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* trayMenu_ = nullptr;
    // Filled by buildTrayMenu. The transparent comparator lets setTrayEntry search with a
    // string_view without building a string.
    std::map<std::string, GtkWidget*, std::less<>> trayEntries_;
    GApplication* application_ = nullptr;
    bool handedOver_ = false;
    // An icon name without folder or extension; it stays empty when the marked image could not be
    // drawn or saved.
    std::string attentionIcon_;
    GDBusProxy* portal_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    std::function<void()> shutdownHook_;
    // Work to run once. It is emptied before it is run, so the several events that can trigger it
    // do not repeat it.
    std::function<void()> afterFirstPaint_;
    bool pageLoaded_ = false;
    // The id of the pending timer, or 0 when there is none; a source id must not be removed twice.
    guint firstPaintTimeout_ = 0;
    // Set once by quitOnUi. From then on requests to show the window, change the tray's attention
    // state or open a posted dialog do nothing.
    bool quitting_ = false;
    // All zeros until the window has been measured, so a width above 0 means there is a position
    // to restore.
    Geometry lastGeometry_;

    // Cross-thread hand-offs wait on this; run() ending releases every waiter.
    std::mutex mutex_;
    // Notified with mutex_ held when posted work is done, a dialog is gone or the loop has ended.
    // One notification wakes all waiters, so each checks its own condition again.
    std::condition_variable changed_;
    // Guarded by mutex_ and never reset: once true, posted work can no longer be expected to run.
    bool ended_ = false;
    std::mutex dialogMutex_;  // one dialog at a time for callers off the UI thread
    // The dialog opened for a caller on another thread, kept so that quitOnUi can destroy it and
    // release that caller. Dialogs run directly on the UI thread are not recorded here.
    GtkWidget* openDialog_ = nullptr;
    // Bridge calls and menu actions; joined when the event loop has ended.
    BackgroundTasks workers_;
};

// init can stop early, after a hand-over or without a display, so each pointer may still be null.
// The timer goes first because its callback would use this object.
GtkApp::~GtkApp() {
    if (firstPaintTimeout_) g_source_remove(firstPaintTimeout_);
    if (portal_) g_object_unref(portal_);
    if (application_) g_object_unref(application_);
    if (icon_) g_object_unref(icon_);
    if (context_) g_object_unref(context_);
}

Status GtkApp::init() {
    // A hand-over counts as success but leaves no web context behind, so the caller must check
    // handedOver before creating a window.
    if (!becomePrimaryInstance()) return {};
    // Without a GPU, painting the page's layers through a software GL is slower than painting them on
    // the CPU, and holds more memory; compositing stays on. Before the web process starts, which
    // inherits it; a value the user set wins.
    if (settings_.compositing == Compositing::Software) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // The checking form reports a missing display to the caller, where gtk_init would end the
    // process.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    g_set_application_name(settings_.name.c_str());
    g_set_prgname("halvo-desktop");
    followColourScheme();

    // Named strings keep the text alive while the C calls below read it through c_str().
    std::string data = settings_.dataDir.string();
    std::string cache = settings_.cacheDir.string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager, so the local one can go.
    g_object_unref(manager);
    usableLanguageUnderCLocale(context_);

    std::string cookies = (settings_.dataDir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    std::string scheme(kOriginScheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkApp::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // WebKit then treats the private origin as a secure one, as it does https, and lets
    // cross-origin requests to the scheme follow the CORS rules. This is set before createWindow
    // loads the first page.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    // Automation needs two switches: permission on the context here, and the view's
    // is-controlled-by-automation property in createWindow.
    if (settings_.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkApp::onAutomationStarted), this);
    }

    // GLib calls these handlers from the main loop and not inside the signal itself, so quitOnUi
    // may destroy widgets and run the shutdown hook.
    g_unix_signal_add(SIGTERM, &GtkApp::onTerminateSignal, this);
    g_unix_signal_add(SIGINT, &GtkApp::onTerminateSignal, this);
    return {};
}

// Registers the id on the session bus. An empty id or a failed registration lets this process go
// on as a first one; finding another owner sends it an activation and returns false.
bool GtkApp::becomePrimaryInstance() {
    if (settings_.instanceId.empty()) return true;
#if GLIB_CHECK_VERSION(2, 74, 0)
    application_ = g_application_new(settings_.instanceId.c_str(), G_APPLICATION_DEFAULT_FLAGS);
#else
    application_ = g_application_new(settings_.instanceId.c_str(), G_APPLICATION_FLAGS_NONE);
#endif
    GError* error = nullptr;
    if (!g_application_register(application_, nullptr, &error)) {
        // Without a session bus every start is a first one.
        logLine(std::string("single instance: ") + (error ? error->message : "cannot register"));
        g_clear_error(&error);
        return true;
    }
    if (g_application_get_is_remote(application_)) {
        // On a remote application this sends the request over the bus, where it arrives as the
        // "activate" signal connected at the end of this method in the running process.
        g_application_activate(application_);
        // The process is about to end, and a message still queued in it would be lost, so the bus
        // connection is flushed before returning.
        if (GDBusConnection* bus = g_application_get_dbus_connection(application_))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        handedOver_ = true;
        return false;
    }
    // A second start asks this one to show its window.
    g_signal_connect(application_, "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkApp*>(self)->showWindowOnUi({}); }),
                     this);
    return true;
}

// WebKit tells the page the GTK setting as its colour preference; the desktop's own
// choice comes from the settings portal, followed while the shell runs. Without a
// portal the GTK theme decides.
void GtkApp::followColourScheme() {
    // Creating the proxy is asynchronous, so a slow or absent portal does not delay start-up.
    // portal_ stays null until the callback has run, and for good if creation failed.
    g_dbus_proxy_new_for_bus(
        G_BUS_TYPE_SESSION,
        GDBusProxyFlags(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES), nullptr,
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", nullptr,
        +[](GObject*, GAsyncResult* result, gpointer self) {
            auto* app = static_cast<GtkApp*>(self);
            app->portal_ = g_dbus_proxy_new_for_bus_finish(result, nullptr);
            if (!app->portal_) return;
            // Changes are subscribed to before the current value is requested, so one made between
            // the two steps is still seen.
            g_signal_connect(
                app->portal_, "g-signal",
                G_CALLBACK(+[](GDBusProxy*, char*, char* signal, GVariant* parameters, gpointer self) {
                    if (g_strcmp0(signal, "SettingChanged") != 0) return;
                    const char* space = nullptr;
                    const char* key = nullptr;
                    GVariant* value = nullptr;
                    // The two "&s" strings point into parameters and must not be freed. The "v"
                    // value is a new reference, which is released below.
                    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
                    if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
                        static_cast<GtkApp*>(self)->applyColourScheme(value);
                    g_variant_unref(value);
                }),
                self);
            // The call gives up after 1000 milliseconds and does not start the portal by itself.
            g_dbus_proxy_call(
                app->portal_, "ReadOne", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
                +[](GObject* proxy, GAsyncResult* result, gpointer self) {
                    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(proxy), result, nullptr);
                    // If the call fails, for example because the portal has no such method, the
                    // present theme stays until a change signal arrives.
                    if (!reply) return;
                    GVariant* value = nullptr;
                    g_variant_get(reply, "(v)", &value);
                    static_cast<GtkApp*>(self)->applyColourScheme(value);
                    g_variant_unref(value);
                    g_variant_unref(reply);
                },
                self);
        },
        this);
}

// The portal's values: 0 no preference, 1 dark, 2 light.
void GtkApp::applyColourScheme(GVariant* value) {
    // Reading a variant as the wrong type is a GLib error, so a value that is not an unsigned
    // 32-bit number is dropped here.
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
    guint32 scheme = g_variant_get_uint32(value);
    if (scheme > 2) return;
    // Only 1 turns the dark theme on; 0 and 2 both turn it off. Larger values have already
    // returned, leaving the last choice in force.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == 1, nullptr);
}

void GtkApp::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    answerSchemeRequest(request, static_cast<GtkApp*>(self)->settings_);
}

gboolean GtkApp::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
    static_cast<GtkApp*>(self)->answerBridge(value, reply);
    // TRUE tells WebKit that the message is being handled. The reply may follow later, as it does
    // when a worker computes it.
    return TRUE;
}

// Checks the page and the message on the UI thread, computes the answer on a worker, then posts
// back to settle the reply. Each refusal also sends a reply, so the page is not left waiting for
// one.
void GtkApp::answerBridge(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The handler is visible to whatever the view shows; only our own page may call the service.
    const char* current = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    // No view or no address counts as a foreign page. The address is read at the time of the call
    // because the view may have moved since the relay was installed.
    if (!current || !g_str_has_prefix(current, originPrefix().c_str())) {
        webkit_script_message_reply_return_error_message(reply, "bridge: not available to this page");
        return;
    }
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "bridge: message must be text");
        return;
    }
    // The returned text is the caller's to free, so it is copied into a string that can move to
    // the worker.
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);

    // Methods may spawn processes (the keychain), so they run off the UI thread;
    // the promise is settled back on it.
    webkit_script_message_reply_ref(reply);
    // The worker outlives this callback, so the reply and the script context each get an extra
    // reference. The posted step gives both back after the last use.
    JSCContext* jsContext = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    workers_.start([this, message = std::move(message), reply, jsContext](std::stop_token stop) {
        std::string answer = settings_.bridge(message, stop);
        // Script objects are touched on the UI thread alone; the worker carries just the pointers.
        // Posting without waiting lets the worker finish before the reply has been delivered.
        post([reply, jsContext, answer = std::move(answer)] {
            JSCValue* result = jsc_value_new_string(jsContext, answer.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            g_object_unref(jsContext);
            webkit_script_message_reply_unref(reply);
        });
    });
}

void GtkApp::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->settings_.name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver's request for a window arrives as this signal on the session, so the handler must
    // be connected while the session is being set up.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::onCreateWebView), self);
}

WebKitWebView* GtkApp::onCreateWebView(WebKitAutomationSession*, gpointer self) {
    // The driver takes over the one window the shell already has.
    return static_cast<GtkApp*>(self)->webView_;
}

gboolean GtkApp::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    // Other decisions, such as those about responses, are left to WebKit's default by returning
    // FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    // A new window counts as followed whatever its navigation type, provided a user gesture caused
    // it; a navigation in the same view must also be a clicked link.
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Only the operator's own click takes a link out; a script clicking one does not.
    bool followed = (newWindow ||
                     webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) &&
                    webkit_navigation_action_is_user_gesture(navigation);
    // A script setting location yields Other, and a real click on a link yields UserLink. A
    // missing address is judged as empty text.
    auto verdict =
        judgeNavigation(uri ? uri : "", followed ? NavigationRequest::UserLink : NavigationRequest::Other, newWindow);
    switch (verdict.action) {
        case NavigationAction::Stay:
            return FALSE;
        case NavigationAction::OpenInBrowser:
            if (auto opened = sys::openBrowser(uri); !opened) logLine("browser: " + opened.error().message);
            break;
        case NavigationAction::Refuse:
            logLine(verdict.reason);
            break;
    }
    // Both the browser and the refusal cases end here: the view must not load the address itself,
    // and TRUE says that the decision has been made.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkApp::onTerminateSignal(gpointer self) {
    static_cast<GtkApp*>(self)->quitOnUi();
    // The source stays installed, so a second signal still comes here, where quitOnUi finds
    // quitting_ set and returns.
    return G_SOURCE_CONTINUE;
}

Status GtkApp::createTray(const TrayItem& item) {
    // The stream reads the caller's bytes without copying them, which works because the image is
    // fully decoded before this method returns.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(item.iconPng.data(), static_cast<gssize>(item.iconPng.size()), nullptr);
    // An image that cannot be decoded leaves icon_ null. The tray item is still made from the
    // written file, but the window icon and the attention image are skipped.
    icon_ = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    // The item comes after the window's first paint; the window takes the same image.
    if (window_ && icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);

    // The status item protocol carries icons by name, so the image goes to a
    // per-user runtime folder that is searched as an icon theme path.
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "halvo" / "icons";
    Status written = makeFolders(folder, 0755);
    if (written) written = writeFileReplacing(folder / (item.id + ".png"), item.iconPng, 0644);
    // Failing here leaves no indicator behind, so setTrayAttention does nothing afterwards.
    if (!written) return fail("menu-bar icon: " + written.error().message);

    indicator_ = app_indicator_new(item.id.c_str(), item.id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(indicator_, folder.c_str());
    // The name is the file name without ".png", looked up in the folder set on the line before.
    app_indicator_set_icon_full(indicator_, item.id.c_str(), item.tooltip.c_str());
    app_indicator_set_title(indicator_, item.tooltip.c_str());
    app_indicator_set_label(indicator_, item.label.c_str(), item.label.c_str());

    // The attention icon: the same image with a dot in its corner.
    if (icon_) {
        GdkPixbuf* marked = gdk_pixbuf_copy(icon_);
        int width = gdk_pixbuf_get_width(marked);
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, gdk_pixbuf_get_height(marked));
        cairo_t* cr = cairo_create(surface);
        gdk_cairo_set_source_pixbuf(cr, marked, 0, 0);
        cairo_paint(cr);
        // Position and radius scale with the width. At 64 pixels the centre is about (49.9, 14.1)
        // and the radius 12.8, so the dot reaches x 62.7 and y 1.3 and stays inside the image. The
        // height is not used, which suits square icons.
        cairo_arc(cr, width * 0.78, width * 0.22, width * 0.2, 0, 2 * G_PI);
        cairo_set_source_rgb(cr, 0.97, 0.32, 0.29);
        cairo_fill(cr);
        cairo_destroy(cr);
        GdkPixbuf* drawn = gdk_pixbuf_get_from_surface(surface, 0, 0, width, gdk_pixbuf_get_height(marked));
        cairo_surface_destroy(surface);
        g_object_unref(marked);
        std::string file = (folder / (item.id + "-attention.png")).string();
        // The name is recorded only once the file exists, so the indicator is not pointed at an
        // image that was never written.
        if (drawn && gdk_pixbuf_save(drawn, file.c_str(), "png", nullptr, nullptr))
            attentionIcon_ = item.id + "-attention";
        if (drawn) g_object_unref(drawn);
    }

    GtkWidget* first = nullptr;
    // Menu actions go to a worker, so a slow one does not freeze the interface, and one that calls
    // back into this class can wait for the UI thread. The call also fills first and trayEntries_.
    trayMenu_ = buildTrayMenu(
        item.menu, [this](std::function<void()> action) { workers_.start([action](std::stop_token) { action(); }); },
        &first, &trayEntries_);
    app_indicator_set_menu(indicator_, GTK_MENU(trayMenu_));
    // Hosts give no primary click to the item; a middle click is the closest thing.
    if (first) app_indicator_set_secondary_activate_target(indicator_, first);
    if (!attentionIcon_.empty())
        app_indicator_set_attention_icon_full(indicator_, attentionIcon_.c_str(), "Halvo: something waits");
    // A new indicator starts passive, which hosts do not show, so it is made active once its icon
    // and menu are in place.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void GtkApp::setTrayEntry(std::string_view id, const std::string& label, bool visible) {
    // Capturing by reference is sound because runOnUiThread waits for the work. An unknown id
    // changes nothing.
    runOnUiThread([&] {
        auto entry = trayEntries_.find(id);
        if (entry == trayEntries_.end()) return;
        gtk_menu_item_set_label(GTK_MENU_ITEM(entry->second), label.c_str());
        gtk_widget_set_visible(entry->second, visible);
    });
}

void GtkApp::setTrayAttention(bool attention) {
    runOnUiThread([&] {
        // The indicator is missing before createTray and after quitting; a request at either time
        // is dropped.
        if (!indicator_ || quitting_) return;
        app_indicator_set_status(indicator_, attention ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
    });
}

void GtkApp::createWindow(const WindowSettings& settings) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The relay is installed before the view exists, so it is ready when the first page starts to
    // load.
    installBridgeRelay(content, G_CALLBACK(&GtkApp::onBridgeMessage), this);

    // These properties can be given only at construction, hence g_object_new in place of a plain
    // constructor and setters.
    webView_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                     "is-controlled-by-automation", settings_.automation == Automation::On, nullptr));
    g_object_unref(content);
    if (settings_.compositing == Compositing::Software) scrollAreasInPageLayer(webView_);
    // A fully transparent background lets the window's own theme colour show until the page has
    // painted.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &clear);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry hints{};
    hints.min_width = settings.minWidth;
    hints.min_height = settings.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The icon is usually loaded later, by createTray, which then sets it on this window; this
    // line covers the opposite order.
    if (icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);
    MenuActions actions{
        .about =
            [this] {
                // icon_ is read when the dialog opens, so an image loaded after the menu was built
                // is used too.
                showAboutDialog(GTK_WINDOW(window_), settings_.name, settings_.description, settings_.version, icon_);
            },
        .hide = [this] { gtk_widget_hide(window_); },
        .quit = [this] { quitOnUi(); },
        .closeWindow = [this] { closeWindow(); },
        .minimize = [this] { gtk_window_iconify(GTK_WINDOW(window_)); },
        .fullScreen =
            [this] {
                // There is no GdkWindow before the widget is realized; that case is taken as not
                // full screen.
                GdkWindow* surface = gtk_widget_get_window(window_);
                bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
                full ? gtk_window_unfullscreen(GTK_WINDOW(window_)) : gtk_window_fullscreen(GTK_WINDOW(window_));
            },
    };
    GtkWidget* menuBar = buildMenuBar(settings_.name, webView_, accelerators, actions);
    g_object_unref(accelerators);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(webView_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    if (settings.position)
        gtk_window_move(GTK_WINDOW(window_), settings.position->x, settings.position->y);
    else
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->rememberGeometry();
                         // FALSE lets GTK go on with its own handling of the move or resize.
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->closeWindow();
                         // TRUE stops the default handling, which would destroy the window and the
                         // page's state with it.
                         return TRUE;
                     }),
                     this);
    // The window goes only when the application ends.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<GtkApp*>(self);
                         // Cleared before the waiting work runs, so that work sees that the window
                         // is gone. During a quit the work is dropped, since quitting_ is already
                         // set.
                         app->window_ = nullptr;
                         app->webView_ = nullptr;
                         app->runAfterFirstPaint();
                     }),
                     this);

    // The first drawing of the web view after its page has loaded is the page's first paint.
    g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         // A load that failed also ends with this event, so an error page counts
                         // as loaded too. The flag is never cleared, and later loads do not matter
                         // to it.
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkApp*>(self)->pageLoaded_ = true;
                     }),
                     this);
    // Connected to run after the view's own drawing. The work is put off to an idle callback so
    // that it does not run inside the draw; several draws may queue several callbacks, and those
    // after the first find nothing left to do.
    g_signal_connect_after(webView_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                               auto* app = static_cast<GtkApp*>(self);
                               if (app->pageLoaded_ && app->afterFirstPaint_)
                                   g_idle_add(
                                       +[](gpointer self) -> gboolean {
                                           static_cast<GtkApp*>(self)->runAfterFirstPaint();
                                           return G_SOURCE_REMOVE;
                                       },
                                       self);
                               return FALSE;
                           }),
                           this);
    // A page that never loads must not keep the services from starting.
    firstPaintTimeout_ = g_timeout_add_seconds(
        3,
        +[](gpointer self) -> gboolean {
            auto* app = static_cast<GtkApp*>(self);
            // Returning G_SOURCE_REMOVE already ends this timer. Clearing the id first keeps
            // runAfterFirstPaint from removing the same source again.
            app->firstPaintTimeout_ = 0;
            app->runAfterFirstPaint();
            return G_SOURCE_REMOVE;
        },
        this);

    // The console never leaves its origin; links out of it go to the system browser.
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(&GtkApp::onDecidePolicy), this);

    // window.close() from the page, or a driver closing the window, ends it like its close button.
    g_signal_connect(webView_, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<GtkApp*>(self)->closeWindow(); }),
                     this);

    std::string address =
        originPrefix() + (settings.startPath.starts_with('/') ? settings.startPath.substr(1) : settings.startPath);
    // Loading starts after the handlers are connected, so the policy check and the load events
    // apply from the first navigation.
    webkit_web_view_load_uri(webView_, address.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

void GtkApp::afterFirstPaint(std::function<void()> work) {
    afterFirstPaint_ = std::move(work);
    // With no window there will be no paint, so the work runs at once, or is dropped if the
    // application is quitting.
    if (!window_) runAfterFirstPaint();
}

// Reached from the first paint, the timer, closing and destruction; whichever comes first runs the
// work and cancels the timer.
void GtkApp::runAfterFirstPaint() {
    if (firstPaintTimeout_) g_source_remove(std::exchange(firstPaintTimeout_, 0));
    if (!afterFirstPaint_ || quitting_) return;
    // The work is moved out before it is called, so work that stores a follow-up does not have it
    // overwritten. A moved-from std::function has no guaranteed state, hence the explicit reset.
    auto work = std::move(afterFirstPaint_);
    afterFirstPaint_ = nullptr;
    work();
}

void GtkApp::rememberGeometry() {
    // A hidden or unrealized window has no useful position, so the last measured one is kept.
    if (!window_ || !gtk_widget_get_realized(window_) || !gtk_widget_get_visible(window_)) return;
    Geometry now;
    gtk_window_get_position(GTK_WINDOW(window_), &now.x, &now.y);
    gtk_window_get_size(GTK_WINDOW(window_), &now.width, &now.height);
    lastGeometry_ = now;
}

void GtkApp::closeWindow() {
    if (!window_ || !gtk_widget_get_visible(window_)) return;
    // Measured before hiding, because rememberGeometry ignores a window that is not visible.
    rememberGeometry();
    gtk_widget_hide(window_);
    // Hidden before its first paint, the page may not paint: the services start anyway.
    runAfterFirstPaint();
}

Geometry GtkApp::windowGeometry() {
    Geometry geometry;
    runOnUiThread([&] {
        // After the window has been destroyed this call does nothing, and lastGeometry_ still
        // holds what quitOnUi measured just before.
        rememberGeometry();
        geometry = lastGeometry_;
    });
    return geometry;
}

void GtkApp::showWindow(std::string_view route) {
    runOnUiThread([&] { showWindowOnUi(route); });
}

void GtkApp::showWindowOnUi(std::string_view route) {
    if (!window_ || quitting_) return;
    if (!route.empty()) {
        // Routes are the console's own ("#/ops"), quoted as a script string all the same.
        std::string script = "location.hash = " + nlohmann::json(std::string(route)).dump() + ";";
        // A length of -1 means the script ends at its null byte. No callback is given, so the
        // result and any script error are dropped. For "#/ops" the script is location.hash =
        // "#/ops"; which moves the console without reloading it.
        webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // A window manager may place a window anew when it is shown again, so the old position is
    // restored first. A visible window is not moved.
    if (!gtk_widget_get_visible(window_) && lastGeometry_.width > 0)
        gtk_window_move(GTK_WINDOW(window_), lastGeometry_.x, lastGeometry_.y);
    gtk_widget_show(window_);
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

bool GtkApp::showing(std::string_view route) {
    bool shown = false;
    runOnUiThread([&] {
        if (!window_ || !gtk_widget_get_visible(window_) || !gtk_window_is_active(GTK_WINDOW(window_))) return;
        const char* uri = webkit_web_view_get_uri(webView_);
        std::string_view address = uri ? uri : "";
        auto hash = address.find('#');
        // An address without a hash shows no route, so the answer stays false.
        if (hash == std::string_view::npos) return;
        std::string_view fragment = address.substr(hash);
        // For "#/ops" the fragments "#/ops/7" and "#/ops?x=1" also match, but "#/opsx" does not.
        // Equality is tested first, so a fragment reaching the second test with this prefix is
        // longer than the route and the index is in range.
        shown = fragment == route ||
                (fragment.starts_with(route) && (fragment[route.size()] == '/' || fragment[route.size()] == '?'));
    });
    return shown;
}

void GtkApp::quit() {
    runOnUiThread([this] { quitOnUi(); });
}

void GtkApp::quitOnUi() {
    if (quitting_) return;
    // Set before anything else, because the hook and the destroy handlers below can lead back into
    // this class.
    quitting_ = true;
    // The hook runs while the window and the tray item still exist, so it can still read the
    // geometry.
    if (shutdownHook_) shutdownHook_();
    // Destroying the dialog fires its destroy handler, which wakes the thread in runDialog. With
    // no response recorded, ask then returns false.
    if (openDialog_) gtk_widget_destroy(openDialog_);
    if (window_) {
        // This is the last chance to measure the window, since its destroy handler clears window_.
        rememberGeometry();
        gtk_widget_destroy(window_);
    }
    if (indicator_) {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        indicator_ = nullptr;
    }
    // Comes last: it makes gtk_main return in run, which then releases the waiting threads.
    gtk_main_quit();
}

void GtkApp::post(std::function<void()> work) {
    // The work must outlive this call, so it moves to the heap, and the destroy callback frees it
    // after it has run. From the thread that owns the main context it runs at once; from another
    // thread it is queued while the loop is running.
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::runOnUiThread(const std::function<void()>& work) {
    // Queuing and then waiting on the UI thread would block the loop that has to do the work, so
    // it runs in place.
    if (onUiThread()) {
        work();
        return;
    }
    // Shared with the posted task, because the caller can be released by ended_ while the task
    // still holds the flag.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(mutex_);
        // Once the loop has ended, the work is skipped and the caller keeps its defaults: showing,
        // for example, returns false.
        if (ended_) return;
    }
    post([this, &work, done] {
        // Runs without mutex_ held, so the work can use code that takes the lock. The reference
        // stays valid because the caller is still waiting.
        work();
        std::lock_guard lock(mutex_);
        *done = true;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return *done || ended_; });
}

// Returns the GTK response, or GTK_RESPONSE_NONE when the dialog was not shown or went away
// unanswered. The UI thread and other threads take different paths, because only the latter may
// block.
int GtkApp::runDialog(const std::function<GtkWidget*()>& make) {
    if (onUiThread()) {
        GtkWidget* dialog = make();
        // This runs a nested main loop, so work posted by other threads is still served while the
        // dialog is open.
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response;
    }
    // Held until the dialog is gone, so further callers on other threads queue here and their
    // dialogs appear one after another.
    std::lock_guard oneAtATime(dialogMutex_);
    struct Outcome {
        bool closed = false;
        int response = GTK_RESPONSE_NONE;
    };
    auto outcome = std::make_shared<Outcome>();
    // Returns once the dialog is on screen, not when it is answered; the wait for the answer is at
    // the end. Keeping the UI thread in this step would stop the clicks from being handled.
    runOnUiThread([&] {
        if (quitting_) {
            outcome->closed = true;
            return;
        }
        openDialog_ = make();
        // Answered, closed, or destroyed with the window at quit: each releases the caller.
        struct Waiter {
            GtkApp* app;
            std::shared_ptr<Outcome> outcome;
        };
        g_signal_connect_data(
            openDialog_, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                auto* waiter = static_cast<Waiter*>(data);
                {
                    std::lock_guard lock(waiter->app->mutex_);
                    waiter->outcome->response = response;
                }
                // The lock has to be released by now: destroying the dialog runs the handler below
                // at once on this thread, and it takes the same non-recursive mutex.
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            new Waiter{this, outcome}, +[](gpointer data, GClosure*) { delete static_cast<Waiter*>(data); },
            GConnectFlags(0));
        g_signal_connect_data(
            openDialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* waiter = static_cast<Waiter*>(data);
                waiter->app->openDialog_ = nullptr;
                std::lock_guard lock(waiter->app->mutex_);
                // The caller is released here and not in the response handler, so the dialog is
                // already gone from openDialog_ when the next one may start.
                waiter->outcome->closed = true;
                waiter->app->changed_.notify_all();
            }),
            new Waiter{this, outcome}, +[](gpointer data, GClosure*) { delete static_cast<Waiter*>(data); },
            GConnectFlags(0));
        gtk_widget_show_all(openDialog_);
        gtk_window_present(GTK_WINDOW(openDialog_));
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return outcome->closed || ended_; });
    // Read with mutex_ still held, as the response handler writes it under the same lock.
    return outcome->response;
}

void GtkApp::showInfoDialog(const std::string& title, const std::string& message) {
    // window_ is looked up inside the callback, which runs on the UI thread, so it cannot be
    // cleared between the test and its use.
    runDialog([&] { return makeInfoDialog(window_ ? GTK_WINDOW(window_) : nullptr, settings_.name, title, message); });
}

bool GtkApp::ask(const Question& question) {
    // Closing the dialog by its frame gives a different response code, so it counts as a refusal.
    return runDialog([&] { return makeQuestionDialog(window_ ? GTK_WINDOW(window_) : nullptr, question); }) ==
           GTK_RESPONSE_ACCEPT;
}

Status GtkApp::run() {
    gtk_main();
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread about to wait either sees the flag or gets the
        // notification. A worker blocked in runOnUiThread would otherwise keep the stop below from
        // finishing.
        ended_ = true;
        changed_.notify_all();
    }
    // Waiters on the UI thread are released above, so every worker can end.
    workers_.stop();
    return {};
}

}  // namespace

Result<std::unique_ptr<App>> createApp(const AppSettings& settings) {
    auto app = std::make_unique<GtkApp>(settings);
    // On failure the half-built object is destroyed here, and its destructor releases what init
    // had created. A hand-over is not a failure and returns an app.
    if (auto ready = app->init(); !ready) return propagate(ready);
    return app;
}

}  // namespace halvo::platform
