// The desktop layer on GTK 3, WebKitGTK 4.1 and Ayatana AppIndicator.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <mutex>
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
    std::string_view first = names && names[0] ? names[0] : "C";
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
    webkit_feature_list_unref(features);
}

std::string originPrefix() { return std::string(kOriginScheme) + "://" + std::string(kOriginHost) + "/"; }

class GtkApp final : public App {
public:
    explicit GtkApp(const AppSettings& settings) : settings_(settings), uiThread_(std::this_thread::get_id()) {}
    ~GtkApp() override;

    Status init();

    Status createTray(const TrayItem& item) override;
    void createWindow(const WindowSettings& settings) override;
    void afterFirstPaint(std::function<void()> work) override;
    Geometry windowGeometry() override;
    void showWindows() override;
    void onShutdown(std::function<void()> hook) override { shutdownHook_ = std::move(hook); }
    void quit() override;
    void runOnUiThread(const std::function<void()>& work) override;
    void showInfoDialog(const std::string& title, const std::string& message) override;
    bool ask(const Question& question) override;
    Status run() override;

private:
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }
    void post(std::function<void()> work);
    void quitOnUi();
    void answerBridge(JSCValue* value, WebKitScriptMessageReply* reply);
    // Runs the dialog `make` builds, one at a time, and returns its response.
    int runDialog(const std::function<GtkWidget*()>& make);
    // Kept up to date while the window lives, so Quit after closing it saves where it was.
    void rememberGeometry();
    void closeWindow();
    void runAfterFirstPaint();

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
    GtkWidget* window_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* trayMenu_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    std::function<void()> shutdownHook_;
    std::function<void()> afterFirstPaint_;
    bool pageLoaded_ = false;
    guint firstPaintTimeout_ = 0;
    bool quitting_ = false;
    Geometry lastGeometry_;

    // Cross-thread hand-offs wait on this; run() ending releases every waiter.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::mutex dialogMutex_;  // one dialog at a time for callers off the UI thread
    GtkWidget* openDialog_ = nullptr;
    // Bridge calls and menu actions; joined when the event loop has ended.
    BackgroundTasks workers_;
};

GtkApp::~GtkApp() {
    if (firstPaintTimeout_) g_source_remove(firstPaintTimeout_);
    if (icon_) g_object_unref(icon_);
    if (context_) g_object_unref(context_);
}

Status GtkApp::init() {
    // Without a GPU, painting the page's layers through a software GL is slower than painting them on
    // the CPU, and holds more memory; compositing stays on. Before the web process starts, which
    // inherits it; a value the user set wins.
    if (settings_.compositing == Compositing::Software) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    g_set_application_name(settings_.name.c_str());
    g_set_prgname("halvo-desktop");
    // The console is dark; a light menu bar above it would glare.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    std::string data = settings_.dataDir.string();
    std::string cache = settings_.cacheDir.string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    usableLanguageUnderCLocale(context_);

    std::string cookies = (settings_.dataDir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    std::string scheme(kOriginScheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkApp::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (settings_.automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkApp::onAutomationStarted), this);
    }

    g_unix_signal_add(SIGTERM, &GtkApp::onTerminateSignal, this);
    g_unix_signal_add(SIGINT, &GtkApp::onTerminateSignal, this);
    return {};
}

void GtkApp::onSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
    answerSchemeRequest(request, static_cast<GtkApp*>(self)->settings_);
}

gboolean GtkApp::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
    static_cast<GtkApp*>(self)->answerBridge(value, reply);
    return TRUE;
}

void GtkApp::answerBridge(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The handler is visible to whatever the view shows; only our own page may call the service.
    const char* current = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    if (!current || !g_str_has_prefix(current, originPrefix().c_str())) {
        webkit_script_message_reply_return_error_message(reply, "bridge: not available to this page");
        return;
    }
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "bridge: message must be text");
        return;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);

    // Methods may spawn processes (the keychain), so they run off the UI thread;
    // the promise is settled back on it.
    webkit_script_message_reply_ref(reply);
    JSCContext* jsContext = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    workers_.start([this, message = std::move(message), reply, jsContext](std::stop_token) {
        std::string answer = settings_.bridge(message);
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
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::onCreateWebView), self);
}

WebKitWebView* GtkApp::onCreateWebView(WebKitAutomationSession*, gpointer self) {
    // The driver takes over the one window the shell already has.
    return static_cast<GtkApp*>(self)->webView_;
}

gboolean GtkApp::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Only the operator's own click takes a link out; a script clicking one does not.
    bool followed = (newWindow ||
                     webkit_navigation_action_get_navigation_type(navigation) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) &&
                    webkit_navigation_action_is_user_gesture(navigation);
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
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean GtkApp::onTerminateSignal(gpointer self) {
    static_cast<GtkApp*>(self)->quitOnUi();
    return G_SOURCE_CONTINUE;
}

Status GtkApp::createTray(const TrayItem& item) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(item.iconPng.data(), static_cast<gssize>(item.iconPng.size()), nullptr);
    icon_ = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    // The item comes after the window's first paint; the window takes the same image.
    if (window_ && icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);

    // The status item protocol carries icons by name, so the image goes to a
    // per-user runtime folder that is searched as an icon theme path.
    std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "halvo" / "icons";
    Status written = makeFolders(folder, 0755);
    if (written) written = writeFileReplacing(folder / (item.id + ".png"), item.iconPng, 0644);
    if (!written) return fail("menu-bar icon: " + written.error().message);

    indicator_ = app_indicator_new(item.id.c_str(), item.id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(indicator_, folder.c_str());
    app_indicator_set_icon_full(indicator_, item.id.c_str(), item.tooltip.c_str());
    app_indicator_set_title(indicator_, item.tooltip.c_str());
    app_indicator_set_label(indicator_, item.label.c_str(), item.label.c_str());

    GtkWidget* first = nullptr;
    trayMenu_ = buildTrayMenu(
        item.menu, [this](std::function<void()> action) { workers_.start([action](std::stop_token) { action(); }); },
        &first);
    app_indicator_set_menu(indicator_, GTK_MENU(trayMenu_));
    // Hosts give no primary click to the item; a middle click is the closest thing.
    if (first) app_indicator_set_secondary_activate_target(indicator_, first);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void GtkApp::createWindow(const WindowSettings& settings) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    installBridgeRelay(content, G_CALLBACK(&GtkApp::onBridgeMessage), this);

    webView_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                     "is-controlled-by-automation", settings_.automation == Automation::On, nullptr));
    g_object_unref(content);
    if (settings_.compositing == Compositing::Software) scrollAreasInPageLayer(webView_);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &clear);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings.width, settings.height);
    GdkGeometry hints{};
    hints.min_width = settings.minWidth;
    hints.min_height = settings.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);
    MenuActions actions{
        .about =
            [this] {
                showAboutDialog(GTK_WINDOW(window_), settings_.name, settings_.description, settings_.version, icon_);
            },
        .hide = [this] { gtk_widget_hide(window_); },
        .quit = [this] { quitOnUi(); },
        .closeWindow = [this] { closeWindow(); },
        .minimize = [this] { gtk_window_iconify(GTK_WINDOW(window_)); },
        .fullScreen =
            [this] {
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
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<GtkApp*>(self)->rememberGeometry();
                         return FALSE;
                     }),
                     this);
    // Closing the window only destroys it; the process lives on with its item.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* app = static_cast<GtkApp*>(self);
                         app->window_ = nullptr;
                         app->webView_ = nullptr;
                         app->runAfterFirstPaint();
                     }),
                     this);

    // The first drawing of the web view after its page has loaded is the page's first paint.
    g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkApp*>(self)->pageLoaded_ = true;
                     }),
                     this);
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
    webkit_web_view_load_uri(webView_, address.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

void GtkApp::afterFirstPaint(std::function<void()> work) {
    afterFirstPaint_ = std::move(work);
    if (!window_) runAfterFirstPaint();
}

void GtkApp::runAfterFirstPaint() {
    if (firstPaintTimeout_) g_source_remove(std::exchange(firstPaintTimeout_, 0));
    if (!afterFirstPaint_ || quitting_) return;
    auto work = std::move(afterFirstPaint_);
    afterFirstPaint_ = nullptr;
    work();
}

void GtkApp::rememberGeometry() {
    if (!window_ || !gtk_widget_get_realized(window_)) return;
    Geometry now;
    gtk_window_get_position(GTK_WINDOW(window_), &now.x, &now.y);
    gtk_window_get_size(GTK_WINDOW(window_), &now.width, &now.height);
    lastGeometry_ = now;
}

void GtkApp::closeWindow() {
    if (!window_) return;
    rememberGeometry();
    gtk_widget_destroy(window_);
}

Geometry GtkApp::windowGeometry() {
    Geometry geometry;
    runOnUiThread([&] {
        rememberGeometry();
        geometry = lastGeometry_;
    });
    return geometry;
}

void GtkApp::showWindows() {
    runOnUiThread([this] {
        if (!window_) return;
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    });
}

void GtkApp::quit() {
    runOnUiThread([this] { quitOnUi(); });
}

void GtkApp::quitOnUi() {
    if (quitting_) return;
    quitting_ = true;
    if (shutdownHook_) shutdownHook_();
    if (openDialog_) gtk_widget_destroy(openDialog_);
    closeWindow();
    if (indicator_) {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        indicator_ = nullptr;
    }
    gtk_main_quit();
}

void GtkApp::post(std::function<void()> work) {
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
    if (onUiThread()) {
        work();
        return;
    }
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
    }
    post([this, &work, done] {
        work();
        std::lock_guard lock(mutex_);
        *done = true;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return *done || ended_; });
}

int GtkApp::runDialog(const std::function<GtkWidget*()>& make) {
    if (onUiThread()) {
        GtkWidget* dialog = make();
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return response;
    }
    std::lock_guard oneAtATime(dialogMutex_);
    struct Outcome {
        bool closed = false;
        int response = GTK_RESPONSE_NONE;
    };
    auto outcome = std::make_shared<Outcome>();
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
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            new Waiter{this, outcome}, +[](gpointer data, GClosure*) { delete static_cast<Waiter*>(data); },
            GConnectFlags(0));
        g_signal_connect_data(
            openDialog_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* waiter = static_cast<Waiter*>(data);
                waiter->app->openDialog_ = nullptr;
                std::lock_guard lock(waiter->app->mutex_);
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
    return outcome->response;
}

void GtkApp::showInfoDialog(const std::string& title, const std::string& message) {
    runDialog([&] { return makeInfoDialog(window_ ? GTK_WINDOW(window_) : nullptr, settings_.name, title, message); });
}

bool GtkApp::ask(const Question& question) {
    return runDialog([&] { return makeQuestionDialog(window_ ? GTK_WINDOW(window_) : nullptr, question); }) ==
           GTK_RESPONSE_ACCEPT;
}

Status GtkApp::run() {
    gtk_main();
    {
        std::lock_guard lock(mutex_);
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
    if (auto ready = app->init(); !ready) return propagate(ready);
    return app;
}

}  // namespace halvo::platform
