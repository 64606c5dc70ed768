// The "dialog" plugin: file pickers ("open", "save") and message boxes
// ("message", "ask", "confirm") shown by the desktop. This part reads and
// checks the page's arguments and shapes the replies; a backend shows the
// dialogs (GTK in the client, a fake in tests).
//
// Commands run on the worker pool and wait there for the user: the dialog is
// shown on the main thread, where the backend answers later, when the user
// closes it, without ever holding the main loop. A cancelled pick answers
// null. Picked paths are only answered: they do not widen any scope of the
// file-system plugin.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

enum class PickKind { open_files, open_folders, save };

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // shell patterns, e.g. "*.[pP][nN][gG]"
};

struct PickRequest {
  PickKind kind = PickKind::open_files;
  bool multiple = false;  // open only
  std::string title;      // empty: the desktop's own
  std::string folder;     // absolute; empty: the desktop's choice
  std::string name;       // save only: the suggested file name
  std::vector<FileFilter> filters;
  std::string window_label;  // the dialog is modal to this window
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel };

struct MessageRequest {
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  std::string title;
  std::string message;
  std::string ok_label;
  std::string cancel_label;  // ok_cancel only
  std::string window_label;
};

class DialogBackend {
 public:
  // Nothing when the user cancelled; otherwise one path at least.
  using PickDone = std::function<void(std::optional<std::vector<std::string>>)>;
  // True when the OK button closed the box.
  using MessageDone = std::function<void(bool)>;

  virtual ~DialogBackend() = default;
  // Main thread; `done` runs once, later, on the main thread.
  virtual void pick(const PickRequest& request, PickDone done) = 0;
  virtual void show_message(const MessageRequest& request, MessageDone done) = 0;
};

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<DialogBackend> backend);

// The pattern of a file-type filter for `extension` ("png", ".png" or "*"),
// matching either letter case; nothing when it is not a plain extension.
std::optional<std::string> extension_pattern(std::string_view extension);

}  // namespace orvanel::framework::plugins
