/*
 * Keeps one desktop notification up to date through libnotify, driven by a GLib main loop on a
 * thread of its own. A post queues its work for that loop with invoke and polls a future until
 * show has filled in the status or the caller's stop is requested. Clicks on an action arrive on
 * the same thread and pass the latest route to the OpenRoute callback. Once constructed, the
 * notification and its route are therefore touched by the loop's thread only and need no lock.
 */
#include "libnotify_notifier.h"

#include <libnotify/notify.h>

#include <chrono>
#include <future>
#include <thread>

namespace halvo::sys {
namespace {

constexpr const char* kDesktopEntry = "com.vantor.halvo-desktop";

class LibnotifyNotifier : public Notifier {
public:
    LibnotifyNotifier(OpenRoute open, std::filesystem::path icon)
        : open_(std::move(open)),
          icon_(std::move(icon)),
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)) {
        thread_ = std::thread([this] {
            // libnotify's D-Bus proxy, made on first use, delivers its signals (the
            // actions) to the context that is this thread's default then.
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            if (notification_) {
                g_object_unref(notification_);
                notification_ = nullptr;
            }
            if (notify_is_initted()) notify_uninit();
            g_main_context_pop_thread_default(context_);
        });
    }

    // Must not run on the loop's own thread, for instance from within the OpenRoute callback,
    // because a thread cannot join itself.
    ~LibnotifyNotifier() override {
        // Quitting is queued as well: a direct g_main_loop_quit could come before the new thread
        // reaches g_main_loop_run and would then have no effect.
        invoke([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    Status post(const Notice& notice, std::stop_token stop) override {
        auto done = std::make_shared<std::promise<Status>>();
        auto outcome = done->get_future();
        // The work owns copies of the notice and of the shared promise, since after a stop it can
        // still run when post has already returned and the caller's notice is gone.
        invoke([this, notice, done] { done->set_value(show(notice)); });
        // A stop ends the wait; the post itself finishes on its thread.
        while (outcome.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (stop.stop_requested()) return fail(ErrorCode::Cancelled, "notification: stopped");
        return outcome.get();
    }

private:
    // Always run by the notifier's loop, never by the caller (as g_main_context_invoke
    // would before the loop owns the context).
    void invoke(std::function<void()> work) {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        // The context takes its own reference, so ours can go at once; after the single run the
        // source is removed and its destroy callback deletes the function.
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    static void onAction(NotifyNotification*, char*, gpointer self) {
        auto* notifier = static_cast<LibnotifyNotifier*>(self);
        if (notifier->open_) notifier->open_(notifier->route_);
    }

    // On the notifier's thread.
    Status show(const Notice& notice) {
        // Initialised on first use, on this thread; a failure fails this post only, and the next
        // one tries again.
        if (!notify_is_initted() && !notify_init("Halvo")) return fail("notification: no notification service");
        std::string icon = icon_.empty() ? std::string() : "file://" + icon_.string();
        if (!notification_) {
            notification_ = notify_notification_new(notice.title.c_str(), notice.body.c_str(), icon.c_str());
        } else {
            notify_notification_update(notification_, notice.title.c_str(), notice.body.c_str(), icon.c_str());
        }
        route_ = notice.route;
        // The reused object keeps its earlier actions, so they are cleared before both are added
        // again.
        notify_notification_clear_actions(notification_);
        notify_notification_add_action(notification_, "default", "Open Halvo", &LibnotifyNotifier::onAction, this,
                                       nullptr);
        notify_notification_add_action(notification_, "open", "Open", &LibnotifyNotifier::onAction, this, nullptr);
        notify_notification_set_hint(notification_, "desktop-entry", g_variant_new_string(kDesktopEntry));
        notify_notification_set_urgency(
            notification_, notice.urgency == Urgency::Critical ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
        GError* error = nullptr;
        if (!notify_notification_show(notification_, &error)) {
            std::string why = error ? error->message : "not shown";
            g_clear_error(&error);
            return fail("notification: " + why);
        }
        return {};
    }

    OpenRoute open_;
    std::filesystem::path icon_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
    NotifyNotification* notification_ = nullptr;  // only touched on thread_
    std::string route_;                           // likewise
};

}  // namespace

std::unique_ptr<Notifier> makeLibnotifyNotifier(OpenRoute open, std::filesystem::path icon) {
    return std::make_unique<LibnotifyNotifier>(std::move(open), std::move(icon));
}

}  // namespace halvo::sys
