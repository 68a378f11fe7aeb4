#include "gtk_menus.h"

#include <algorithm>

namespace halvo::platform {
namespace {

using Action = std::function<void()>;

// GTK's C callbacks carry only a pointer, so the action is moved into a heap object passed as the
// signal data. The closure owns it: the destroy notify deletes it when the connection goes away,
// normally with the item.
void connectAction(GtkWidget* item, Action action) {
    g_signal_connect_data(
        item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<Action*>(data))(); }),
        new Action(std::move(action)), +[](gpointer data, GClosure*) { delete static_cast<Action*>(data); },
        GConnectFlags(0));
}

// Accelerator shown and bound on the window.
GtkWidget* item(GtkWidget* menu, const char* label, Action action, GtkAccelGroup* accelerators = nullptr, guint key = 0,
                GdkModifierType modifiers = GdkModifierType(0)) {
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(label);
    connectAction(entry, std::move(action));
    // Without a group or with key 0 the item gets no shortcut and still works by click or
    // mnemonic.
    if (accelerators && key)
        gtk_widget_add_accelerator(entry, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    return entry;
}

// The web view handles cut, copy, paste and select-all keys in text fields
// itself, so those are only shown here (binding them would hide them from the
// page). It has no key for undo and redo; those are bound.
enum class Binding { ShowOnly, Bind };

void editItem(GtkWidget* menu, const char* label, WebKitWebView* view, const char* command, guint key,
              GdkModifierType modifiers, GtkAccelGroup* accelerators, Binding binding) {
    // Both pointers are kept, not what they point to: `command` must be a string that stays valid,
    // as the WebKit command literals are.
    Action run = [view, command] { webkit_web_view_execute_editing_command(view, command); };
    if (binding == Binding::Bind) {
        item(menu, label, std::move(run), accelerators, key, modifiers);
        return;
    }
    // Created without accelerators so that the key stays unbound; the shortcut is then written
    // onto the label only. The type check skips the hint if the item's child is some other widget.
    GtkWidget* entry = item(menu, label, std::move(run));
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry)); GTK_IS_ACCEL_LABEL(child))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, modifiers);
}

void separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Returns the inner menu that items are appended to, not the entry placed on the bar.
GtkWidget* submenu(GtkWidget* bar, const std::string& label) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(label.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

// Factor 0 means reset to 1.0; any other factor multiplies the current level. The result is kept
// within 0.3 and 3.0: at 2.8, zooming in by 1.1 gives 3.08, which becomes 3.0.
void zoom(WebKitWebView* view, double factor) {
    double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(view) * factor;
    webkit_web_view_set_zoom_level(view, std::clamp(level, 0.3, 3.0));
}

}  // namespace

GtkWidget* buildTrayMenu(const std::vector<MenuEntry>& entries, const RunInBackground& background, GtkWidget** first,
                         std::map<std::string, GtkWidget*, std::less<>>* byId) {
    GtkWidget* menu = gtk_menu_new();
    *first = nullptr;
    std::vector<GtkWidget*> hidden;
    for (const auto& entry : entries) {
        if (entry.label.empty()) {
            separator(menu);
            continue;
        }
        GtkWidget* widget = gtk_menu_item_new_with_label(entry.label.c_str());
        Action action = entry.action;
        connectAction(widget, [action, background] {
            if (action) background(action);
        });
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        if (!*first) *first = widget;
        if (!entry.id.empty()) (*byId)[entry.id] = widget;
        if (!entry.visible) hidden.push_back(widget);
    }
    gtk_widget_show_all(menu);
    for (GtkWidget* widget : hidden) gtk_widget_hide(widget);
    return menu;
}

// The bar is returned without being shown, and its shortcuts take effect only once `accelerators`
// is attached to the window.
GtkWidget* buildMenuBar(const std::string& appName, WebKitWebView* view, GtkAccelGroup* accelerators,
                        const MenuActions& actions) {
    const auto control = GDK_CONTROL_MASK;
    const auto controlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    GtkWidget* bar = gtk_menu_bar_new();

    GtkWidget* app = submenu(bar, "_" + appName);
    item(app, ("_About " + appName).c_str(), actions.about);
    separator(app);
    item(app, ("_Hide " + appName).c_str(), actions.hide, accelerators, GDK_KEY_h, control);
    separator(app);
    item(app, ("_Quit " + appName).c_str(), actions.quit, accelerators, GDK_KEY_q, control);

    GtkWidget* file = submenu(bar, "_File");
    item(file, "_Close Window", actions.closeWindow, accelerators, GDK_KEY_w, control);

    GtkWidget* edit = submenu(bar, "_Edit");
    editItem(edit, "_Undo", view, WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, control, accelerators, Binding::Bind);
    editItem(edit, "_Redo", view, WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, controlShift, accelerators, Binding::Bind);
    separator(edit);
    editItem(edit, "Cu_t", view, WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, control, accelerators, Binding::ShowOnly);
    editItem(edit, "_Copy", view, WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, control, accelerators, Binding::ShowOnly);
    editItem(edit, "_Paste", view, WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, control, accelerators, Binding::ShowOnly);
    editItem(edit, "Select _All", view, WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, control, accelerators,
             Binding::ShowOnly);

    GtkWidget* viewMenu = submenu(bar, "_View");
    item(
        viewMenu, "_Actual Size", [view] { zoom(view, 0); }, accelerators, GDK_KEY_0, control);
    item(
        viewMenu, "Zoom _In", [view] { zoom(view, 1.1); }, accelerators, GDK_KEY_plus, control);
    // The exact inverse of zooming in, so one step each way returns to the same level, apart from
    // rounding and the limits: 1.0 to 1.1 and back to 1.0.
    item(
        viewMenu, "Zoom _Out", [view] { zoom(view, 1 / 1.1); }, accelerators, GDK_KEY_minus, control);
    separator(viewMenu);
    item(viewMenu, "_Full Screen", actions.fullScreen, accelerators, GDK_KEY_F11, GdkModifierType(0));

    GtkWidget* window = submenu(bar, "_Window");
    item(window, "_Minimize", actions.minimize, accelerators, GDK_KEY_m, control);
    return bar;
}

void showAboutDialog(GtkWindow* parent, const std::string& name, const std::string& description,
                     const std::string& version, GdkPixbuf* logo) {
    // The arguments are property name and value pairs closed by a null.
    gtk_show_about_dialog(parent, "program-name", name.c_str(), "comments", description.c_str(), "version",
                          version.c_str(), "logo", logo, "title", ("About " + name).c_str(), nullptr);
}

}  // namespace halvo::platform
