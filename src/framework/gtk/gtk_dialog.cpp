/*
 * Answers the dialog plugin's requests with GTK: pick opens a native file chooser and show_message
 * opens a modal message dialog, each parented to the window with the request's label if there is
 * one. Each request's completion goes into a heap Pending passed as the data of its response
 * handler. The handler marks it answered and calls it; the release function, run when the handler
 * is dropped along with the dialog, calls it with a cancel value if it was never answered, then
 * frees it. make_dialog_plugin binds the dialog plugin to this backend.
 */
#include "framework/gtk/gtk_dialog.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/gtk/webkit_compat.h"
#include "framework/gtk/webview_host.h"
#include "framework/gtk/window_registry.h"
#include "framework/plugins/plugins.h"

namespace orvanel::framework::gtk {
namespace {

using plugins::DialogBackend;
using plugins::MessageRequest;
using plugins::PickKind;
using plugins::PickRequest;

// An unknown label gives a null parent, and the dialog opens without one.
GtkWindow* parent_window(const std::string& label) {
  WebviewHost* host = find_window(label);
  return host ? host->window() : nullptr;
}

// GTK reads "_" in a button label as a mnemonic mark; a page's label is shown
// as written.
std::string plain_label(const std::string& label) {
  std::string escaped;
  for (char c : label) {
    // Each underscore is doubled: "a_b" becomes "a__b", which GTK shows as "a_b".
    if (c == '_') escaped.push_back('_');
    escaped.push_back(c);
  }
  return escaped;
}

// The completion of one dialog. Freed with the dialog's signal handler, that
// is when the dialog goes; a dialog that goes without an answer (its window
// was closed) counts as cancelled.
template <typename Done>
struct Pending {
  Done done;
  bool answered = false;

  static void release(gpointer data, GClosure*) {
    auto* pending = static_cast<Pending*>(data);
    if (!pending->answered) {
      // An unanswered pick reports no paths (nullopt), an unanswered message reports false.
      if constexpr (std::is_same_v<Done, DialogBackend::PickDone>) {
        pending->done(std::nullopt);
      } else {
        pending->done(false);
      }
    }
    delete pending;
  }
};
using PickPending = Pending<DialogBackend::PickDone>;
using MessagePending = Pending<DialogBackend::MessageDone>;

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
    // Each name is copied into the vector before g_free releases it; the list cells are freed
    // afterwards.
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PickPending*>(data);
  pending->answered = true;
  std::optional<std::vector<std::string>> paths;
  // Any response other than ACCEPT, cancel and closing included, reports nullopt.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  pending->done(std::move(paths));
  // Dropped once the signal has returned; dropping it here would free it
  // while GTK still uses it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return G_SOURCE_REMOVE; }, dialog, g_object_unref);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<MessagePending*>(data);
  pending->answered = true;
  // Only OK counts as true; Cancel or closing the dialog give false.
  pending->done(response == GTK_RESPONSE_OK);
  // Destroying the dialog releases the handler's Pending, which is already answered and so is not
  // called a second time.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(plugins::MessageKind kind) {
  switch (kind) {
    case plugins::MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case plugins::MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case plugins::MessageKind::info:
      // info, and any value not listed, falls through to an information dialog.
      break;
  }
  return GTK_MESSAGE_INFO;
}

class GtkDialogBackend final : public DialogBackend {
 public:
  void pick(const PickRequest& request, PickDone done) override {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    // Here the underscore is meant as a mnemonic; page labels go through plain_label instead.
    const char* accept = "_Open";
    if (request.kind == PickKind::save) {
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      accept = "_Save";
    } else if (request.kind == PickKind::open_folders) {
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      accept = "_Select";
    }
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    // The native chooser uses the desktop's portal where there is one and a
    // GTK dialog elsewhere.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title, parent_window(request.window_label), action, accept, "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser,
                                         request.kind != PickKind::save && request.multiple);
    if (!request.folder.empty())
      gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    if (request.kind == PickKind::save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.name.empty()) gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    }
    for (const plugins::FileFilter& filter : request.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& pattern : filter.patterns)
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    // The Pending is freed by PickPending::release, not by on_pick_response.
    g_signal_connect_data(native, "response", G_CALLBACK(on_pick_response),
                          new PickPending{std::move(done)}, &PickPending::release,
                          GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

  void show_message(const MessageRequest& request, MessageDone done) override {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_window(request.window_label),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.buttons == plugins::MessageButtons::ok_cancel)
      gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(request.cancel_label).c_str(),
                            GTK_RESPONSE_CANCEL);
    // OK is added last, made the default response and focused, so Enter confirms.
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(request.ok_label).c_str(),
                                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(ok);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                          new MessagePending{std::move(done)}, &MessagePending::release,
                          GConnectFlags(0));
    gtk_widget_show(dialog);
  }
};

}  // namespace

std::shared_ptr<DialogBackend> make_gtk_dialog_backend() {
  return std::make_shared<GtkDialogBackend>();
}

}  // namespace orvanel::framework::gtk

namespace orvanel::framework::plugins {

std::unique_ptr<Plugin> make_dialog_plugin() {
  return make_dialog_plugin(gtk::make_gtk_dialog_backend());
}

}  // namespace orvanel::framework::plugins
