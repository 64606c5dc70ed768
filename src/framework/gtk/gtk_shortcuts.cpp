/*
 * Matches GTK key presses against accelerators and runs the window actions that menu items and
 * standard shortcuts name. install_window_shortcuts connects on_key_press to a window. Each press
 * goes first to the MenuKeyHandler that set_menu_key_handler stored on the window under
 * kMenuKeysKey, then to the kStandard table, and a match calls run_window_action. accelerator_key
 * turns a parsed Accelerator into a GDK keyval and modifier mask, and accelerator_matches compares
 * those with an event.
 */
#include "framework/gtk/gtk_shortcuts.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::Predefined;

// Key of the window's object data that holds the heap-allocated MenuKeyHandler;
// set_menu_key_handler writes it and on_key_press reads it.
constexpr char kMenuKeysKey[] = "orvanel-menu-keys";

struct KeyName {
  std::string_view ours;
  const char* gdk;
};
// Accelerator key names whose GDK keyval name is spelled differently; a name not listed is passed
// to GDK as written, lowercased first if it is one character.
constexpr std::array<KeyName, 17> kKeyNames = {{{"Space", "space"},
                                                {"Enter", "Return"},
                                                {"Escape", "Escape"},
                                                {"Backspace", "BackSpace"},
                                                {"PageUp", "Page_Up"},
                                                {"PageDown", "Page_Down"},
                                                {"Plus", "plus"},
                                                {"Minus", "minus"},
                                                {"Equal", "equal"},
                                                {"Comma", "comma"},
                                                {"Period", "period"},
                                                {"Slash", "slash"},
                                                {"Backquote", "grave"},
                                                {"Up", "Up"},
                                                {"Down", "Down"},
                                                {"Left", "Left"},
                                                {"Right", "Right"}}};

struct Shortcut {
  const char* accelerator;
  Predefined action;
};
// Ctrl+Y is the other common spelling of redo.
constexpr std::array<Shortcut, 11> kStandard = {{{"Ctrl+Q", Predefined::quit},
                                                 {"Ctrl+W", Predefined::close_window},
                                                 {"F11", Predefined::fullscreen},
                                                 {"Ctrl+M", Predefined::minimize},
                                                 {"Ctrl+Z", Predefined::undo},
                                                 {"Ctrl+Shift+Z", Predefined::redo},
                                                 {"Ctrl+Y", Predefined::redo},
                                                 {"Ctrl+X", Predefined::cut},
                                                 {"Ctrl+C", Predefined::copy},
                                                 {"Ctrl+V", Predefined::paste},
                                                 {"Ctrl+A", Predefined::select_all}}};

// Returning TRUE stops the key from going further and FALSE lets GTK go on with it. The standard
// table is parsed again on each press, and an entry that fails to parse never matches.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* host = static_cast<WebviewHost*>(data);
  auto* handler =
      static_cast<MenuKeyHandler*>(g_object_get_data(G_OBJECT(host->window()), kMenuKeysKey));
  // A window with no handler, or an empty one, goes straight to the standard shortcuts.
  if (handler && *handler && (*handler)(*event)) return TRUE;
  for (const auto& shortcut : kStandard) {
    auto accelerator = plugins::parse_accelerator(shortcut.accelerator);
    if (accelerator && accelerator_matches(*accelerator, *event)) {
      run_window_action(*host, shortcut.action);
      return TRUE;
    }
  }
  return FALSE;
}

// A window not yet realized has no GdkWindow and counts as not full screen, so toggling it goes
// full screen.
bool is_fullscreen(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

void show_about(GtkWindow* window) {
  // When no application name is set, the window's title names the program in the dialog.
  const char* name = g_get_application_name();
  gtk_show_about_dialog(window, "program-name", name ? name : gtk_window_get_title(window), "logo",
                        gtk_window_get_icon(window), nullptr);
}

// Destroy notify for the object data: GLib calls it when the data is replaced, cleared or the
// window is finalized, which frees the handler.
void destroy_handler(gpointer data) { delete static_cast<MenuKeyHandler*>(data); }

}  // namespace

// Example: Ctrl+Shift+Z sets the control and shift masks, and the key name "Z" is lowercased to
// "z", giving GDK_KEY_z; "PageUp" becomes "Page_Up" through kKeyNames. False when GDK knows no
// keyval of that name.
bool accelerator_key(const plugins::Accelerator& accelerator, guint& key,
                     GdkModifierType& modifiers) {
  unsigned mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  modifiers = GdkModifierType(mods);
  std::string name = accelerator.key;
  for (const auto& entry : kKeyNames)
    if (entry.ours == accelerator.key) name = entry.gdk;
  // Only one-letter names are lowercased, so names such as "F11" or "Page_Up" keep the case GDK
  // expects.
  if (name.size() == 1) name[0] = static_cast<char>(g_ascii_tolower(name[0]));
  key = gdk_keyval_from_name(name.c_str());
  return key != GDK_KEY_VoidSymbol && key != 0;
}

bool accelerator_matches(const plugins::Accelerator& accelerator, const GdkEventKey& event) {
  guint key = 0;
  GdkModifierType wanted{};
  if (!accelerator_key(accelerator, key, wanted)) return false;
  // Lock keys and mouse buttons play no part; Shift is read from the state,
  // so the shifted symbol of a letter counts as the letter.
  unsigned state = event.state & gtk_accelerator_get_default_mod_mask();
  // For Ctrl+Z the wanted mask is Control alone, so a press with Shift also held has a different
  // state and does not count as undo. For Ctrl+Shift+Z the event's keyval "Z" is lowered to "z"
  // and matches GDK_KEY_z.
  return gdk_keyval_to_lower(event.keyval) == gdk_keyval_to_lower(key) && state == unsigned(wanted);
}

// The handler is moved to the heap and owned by the window; setting a new one or clearing it frees
// the old one through destroy_handler.
void set_menu_key_handler(GtkWindow* window, MenuKeyHandler handler) {
  if (!handler) {
    g_object_set_data(G_OBJECT(window), kMenuKeysKey, nullptr);
    return;
  }
  g_object_set_data_full(G_OBJECT(window), kMenuKeysKey, new MenuKeyHandler(std::move(handler)),
                         &destroy_handler);
}

// The host is passed as the callback data, so it must outlive the window's signal connection.
void install_window_shortcuts(WebviewHost& host) {
  // After the default handler: the focused webview has had the key first and
  // sent it on only because the page did not take it.
  g_signal_connect_after(host.window(), "key-press-event", G_CALLBACK(&on_key_press), &host);
}

// Editing commands go to the webview, which applies them to its focused field; window commands go
// to the GtkWindow. maximize and fullscreen toggle the current state.
void run_window_action(WebviewHost& host, Predefined action) {
  GtkWindow* window = host.window();
  WebKitWebView* view = host.webview();
  switch (action) {
    case Predefined::copy:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::cut:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::paste:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::select_all:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::undo:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::redo:
      return webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
    // Separators have no action.
    case Predefined::separator:
      return;
    case Predefined::minimize:
      return gtk_window_iconify(window);
    case Predefined::maximize:
      if (gtk_window_is_maximized(window)) return gtk_window_unmaximize(window);
      return gtk_window_maximize(window);
    case Predefined::close_window:
      // As the window's close button: the window's close handling runs, and
      // closing the last window ends the process.
      return gtk_window_close(window);
    case Predefined::quit: {
      // Every window closes as by its close button.
      std::vector<WebviewHost*> open = all_windows();
      for (WebviewHost* each : open) gtk_window_close(each->window());
      return;
    }
    case Predefined::fullscreen:
      if (is_fullscreen(window)) return gtk_window_unfullscreen(window);
      return gtk_window_fullscreen(window);
    case Predefined::about:
      return show_about(window);
  }
}

}  // namespace orvanel::framework::gtk
