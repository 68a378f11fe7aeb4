#pragma once

// The desktop layer: application, event loop, one webview window, the menu-bar
// item, dialogs and the private origin. One backend per platform (gtk/ here).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "../assets.h"
#include "../compositing.h"
#include "halvo/error.h"

namespace halvo::platform {

// The scheme and host the window's page is served from: halvo://app/.
inline constexpr std::string_view kOriginScheme = "halvo";
inline constexpr std::string_view kOriginHost = "app";
// The bridge script (bridge.cpp) posts each call to its own window as
// {halvoBridge: "call", id, message} and waits for {halvoBridge: "reply", id, reply}
// (or {..., error}) posted back. The backend's relay answers only the top frame of
// the private origin, in a script world of its own where the page's scripts (and
// any frame's) cannot reach the native handler, and hands `message` to
// AppSettings::bridge.
inline constexpr std::string_view kBridgeHandler = "halvo";

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class Automation { Off, On };

struct AppSettings {
    std::string name;  // application name, shown in the About dialog and menus
    // One process per id on the session bus: a second start with the same id shows the
    // first one's window and ends (see App::handedOver).
    std::string instanceId;
    std::string description;  // shown with the name in the About dialog
    std::string version;
    std::filesystem::path dataDir;   // the webview's persistent storage (local storage, cookies)
    std::filesystem::path cacheDir;  // the webview's caches
    Automation automation = Automation::Off;
    Compositing compositing = Compositing::Gpu;
    // Serves halvo://app/<path>; nothing means 404. Called on the UI thread.
    std::function<std::optional<Asset>(std::string_view path)> assets;
    // Answers one bridge message; called on a worker thread, never the UI thread. The
    // token is stopped when the application ends.
    std::function<std::string(std::string_view message, std::stop_token stop)> bridge;
    // Sent with every response of the private origin.
    std::string contentSecurityPolicy;
};

struct WindowSettings {
    std::string title;
    int width = 0;
    int height = 0;
    int minWidth = 0;
    int minHeight = 0;
    std::optional<Geometry> position;  // x and y used; centred when absent
    std::string startPath;             // resolved against halvo://app
};

// An empty label is a separator. Actions run on a thread of their own. An entry
// with an id can be relabelled or hidden later (App::setTrayEntry).
struct MenuEntry {
    std::string label;
    std::function<void()> action;
    std::string id;
    bool visible = true;
};

// A dialog with two buttons, Cancel (or `cancelLabel`) and the accepting one.
struct Question {
    enum class Kind { Question, Info };
    std::string title;    // of the dialog window
    std::string message;  // the question itself
    std::string detail;   // a line under it
    std::string acceptLabel;
    std::string cancelLabel = "_Cancel";
    Kind kind = Kind::Question;
    // Cancel is the default unless the question is harmless to accept.
    bool acceptIsDefault = false;
};

struct TrayItem {
    std::string id;  // stable identifier for the status item
    std::string label;
    std::string tooltip;
    std::string_view iconPng;
    std::vector<MenuEntry> menu;
};

// Every method may be called from any thread unless it says otherwise; work on
// the window, the item and dialogs is carried out on the UI thread and the caller waits.
class App {
public:
    virtual ~App() = default;

    virtual Status createTray(const TrayItem& item) = 0;
    // The one window; it is shown at once. UI thread, before run().
    virtual void createWindow(const WindowSettings& settings) = 0;
    // Runs `work` once on the UI thread right after the window's page has first been
    // drawn, so that nothing the first paint does not need competes with it; also
    // when the page never loads (after a few seconds) or the window is gone first.
    virtual void afterFirstPaint(std::function<void()> work) = 0;
    // Position and size of the window; once it has been closed, those it had last
    // (all zeros only when it was never shown).
    virtual Geometry windowGeometry() = 0;
    // True when this process found the same instance id running, handed over to it
    // (its window is shown and raised) and should end now, before anything else.
    virtual bool handedOver() const = 0;
    // Shows the window (also after it was closed: closing only hides it), raises and
    // focuses it; a `route` ("#/ops") is set as the page's hash first.
    virtual void showWindow(std::string_view route = {}) = 0;
    // Whether the window is shown, has the focus and shows this route.
    virtual bool showing(std::string_view route) = 0;
    // Relabels, shows or hides the tray menu entry with this id.
    virtual void setTrayEntry(std::string_view id, const std::string& label, bool visible) = 0;
    // The item asks for attention (something waits) or not.
    virtual void setTrayAttention(bool attention) = 0;
    // Runs on the UI thread when the application is asked to end, before the window closes.
    virtual void onShutdown(std::function<void()> hook) = 0;
    // Asks the application to end: shutdown hook, window and item closed, run() returns.
    virtual void quit() = 0;
    virtual void runOnUiThread(const std::function<void()>& work) = 0;
    // An informational dialog; returns when it is dismissed. One at a time.
    virtual void showInfoDialog(const std::string& title, const std::string& message) = 0;
    // A modal question; true only when the user chose the accepting button (false
    // when cancelled or closed, or once the application is ending). Shares the
    // one-at-a-time rule of the info dialog.
    virtual bool ask(const Question& question) = 0;
    // The event loop, on the main thread; returns when the application has ended.
    virtual Status run() = 0;
};

using AppFactory = std::function<Result<std::unique_ptr<App>>(const AppSettings&)>;

// The backend of this platform; call on the main thread.
Result<std::unique_ptr<App>> createApp(const AppSettings& settings);

}  // namespace halvo::platform
