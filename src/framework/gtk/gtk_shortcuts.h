// The keyboard shortcuts of a window: the accelerators of its menu bar's
// items and the standard ones every window answers from the start (Ctrl+Q
// quits as closing the window does, Ctrl+W closes it, F11 toggles full
// screen, Ctrl+M minimises, and undo, redo, cut, copy, paste and select all
// act on the focused field). A key reaches them only after the webview has
// declined it, so a key event the page cancels stays the page's. Main thread.
#pragma once

#include <functional>

#include "framework/gtk/webkit_compat.h"
#include "framework/plugins/menu_model.h"

namespace orvanel::framework::gtk {

class WebviewHost;

// Connects the window's shortcut handling; once per window.
void install_window_shortcuts(WebviewHost& host);

// The menu bar's accelerators, tried before the standard shortcuts; true
// when one of them took the key. Empty removes them.
using MenuKeyHandler = std::function<bool(const GdkEventKey&)>;
void set_menu_key_handler(GtkWindow* window, MenuKeyHandler handler);

// What a predefined menu item or a standard shortcut does to its window.
void run_window_action(WebviewHost& host, plugins::Predefined action);

// The key and modifiers GTK uses for an accelerator; false when GTK has no
// key of that name.
bool accelerator_key(const plugins::Accelerator& accelerator, guint& key,
                     GdkModifierType& modifiers);
bool accelerator_matches(const plugins::Accelerator& accelerator, const GdkEventKey& event);

}  // namespace orvanel::framework::gtk
