#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../desktop.h"

namespace halvo::platform {

// What the window's menu bar does beyond editing; each runs on the UI thread.
struct MenuActions {
    std::function<void()> about;
    std::function<void()> hide;
    std::function<void()> quit;
    std::function<void()> closeWindow;
    std::function<void()> minimize;
    std::function<void()> fullScreen;
};

// Runs an action off the UI thread, on a thread that is joined at the end.
using RunInBackground = std::function<void(std::function<void()>)>;

// The status item's menu. Each entry's action runs through `background`, so a
// long action never blocks the UI thread. *first is the first real entry; entries
// with an id are listed in *byId.
GtkWidget* buildTrayMenu(const std::vector<MenuEntry>& entries, const RunInBackground& background, GtkWidget** first,
                         std::map<std::string, GtkWidget*, std::less<>>* byId);

// The application, File, Edit, View and Window menus of the window.
GtkWidget* buildMenuBar(const std::string& appName, WebKitWebView* view, GtkAccelGroup* accelerators,
                        const MenuActions& actions);

void showAboutDialog(GtkWindow* parent, const std::string& name, const std::string& description,
                     const std::string& version, GdkPixbuf* logo);

}  // namespace halvo::platform
