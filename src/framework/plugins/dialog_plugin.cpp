/*
 * Turns page arguments into PickRequest and MessageRequest values, has the backend show them on
 * the main thread, and shapes the backend's answer into a reply. Every argument is checked before
 * anything is posted, so a bad argument returns an error without showing a dialog. wait_for_main
 * posts the backend call through the poster stored at setup and returns the value the backend's
 * callback hands it, so setup must run before any command. Every text that reaches the backend,
 * and every path sent back, must be desktop text.
 */
#include "framework/plugins/dialog_plugin.h"

#include "framework/args.h"
#include "framework/plugins/desktop_text_args.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {
namespace {

// Builds the standard argument-error text that names the key and the command.
Error invalid(const Invoke& call, std::string_view key, std::string_view reason) {
  return make_error(detail::invalid_args_text(key, call.command, reason));
}

// A missing or null text becomes the empty string, which the request fields take as the desktop's
// default.
Result<std::string> optional_text(const Invoke& call, std::string_view key) {
  auto text = get_optional_desktop_text(call, key);
  if (!text) return std::move(text).take_error();
  return text->value_or("");
}

// A label, when given, must show something.
Result<std::string> optional_label(const Invoke& call, std::string_view key, std::string fallback) {
  auto label = get_optional_desktop_text(call, key);
  if (!label) return std::move(label).take_error();
  if (!*label) return fallback;
  // An explicit empty string is refused rather than replaced by the default, so "" and an absent
  // key behave differently.
  if ((*label)->empty()) return invalid(call, key, "a button label must not be empty");
  return std::move(**label);
}

Result<std::string> optional_folder(const Invoke& call) {
  auto folder = optional_text(call, "folder");
  // An error from optional_text passes through the final return unchanged; an empty folder means
  // no starting folder.
  if (folder && !folder->empty() && !folder->starts_with('/'))
    return invalid(call, "folder", "the starting folder must be an absolute path");
  return folder;
}

// [{ "name": "Images", "extensions": ["png", "jpg"] }, ...]
Result<std::vector<FileFilter>> parse_filters(const Invoke& call) {
  // An absent or null "filters" means no filters. When present it must be an array, and the first
  // bad entry fails the whole call.
  auto raw = get_arg<std::optional<Json>>(call, "filters");
  if (!raw) return std::move(raw).take_error();
  std::vector<FileFilter> filters;
  if (!*raw) return filters;
  if (!(*raw)->is_array()) return invalid(call, "filters", "expected a list of filters");
  for (const Json& entry : **raw) {
    const char* shape = "each filter is an object { name: text, extensions: [text, ...] }";
    if (!entry.is_object()) return invalid(call, "filters", shape);
    auto name = entry.find("name");
    auto extensions = entry.find("extensions");
    // An entry with a missing name, a non-string name or an empty extension list is refused.
    if (name == entry.end() || !name->is_string() || extensions == entry.end() ||
        !extensions->is_array() || extensions->empty())
      return invalid(call, "filters", shape);
    FileFilter filter{name->get<std::string>(), {}};
    if (!is_desktop_text(filter.name)) return invalid(call, "filters", kNotDesktopTextReason);
    for (const Json& extension : *extensions) {
      // A non-string extension also gets no pattern and gives the same error. The message shows
      // the offending JSON, and invalid UTF-8 is replaced so that dumping it cannot throw.
      auto pattern =
          extension.is_string() ? extension_pattern(extension.get<std::string>()) : std::nullopt;
      if (!pattern)
        return invalid(
            call, "filters",
            "extension " + extension.dump(-1, ' ', false, Json::error_handler_t::replace) +
                " is not a plain file extension such as \"png\" (or \"*\" for all files)");
      filter.patterns.push_back(std::move(*pattern));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

Result<MessageKind> parse_kind(const Invoke& call) {
  auto kind = get_arg<std::optional<std::string>>(call, "kind");
  if (!kind) return std::move(kind).take_error();
  // An absent or null kind means info. Any other string, including another letter case such as
  // "Info", is an error.
  if (!*kind || **kind == "info") return MessageKind::info;
  if (**kind == "warning") return MessageKind::warning;
  if (**kind == "error") return MessageKind::error;
  return invalid(call, "kind", "expected \"info\", \"warning\" or \"error\"");
}

// The path as a page can receive it; a name that is not UTF-8 cannot travel
// in a reply without being changed, so it is refused instead.
Result<Json> path_reply(const std::string& path) {
  // utf8_lossy is used only to make the error text printable.
  if (!is_desktop_text(path))
    return make_error("the chosen path is not valid UTF-8 and cannot be answered: " +
                      utf8_lossy(path));
  return Json(path);
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogBackend> backend)
      : Plugin("dialog"), m_backend(std::move(backend)) {
    // A dialog waits for the user, so its command waits on the pool while
    // the main thread shows it.
    add_command("open", RunsOn::pool, [this](Invoke& call) { return open(call); });
    add_command("save", RunsOn::pool, [this](Invoke& call) { return save(call); });
    // message, ask and confirm share one handler and differ only in buttons and default labels.
    // The empty cancel label of "message" is never read, because that box has one button.
    add_command("message", RunsOn::pool,
                [this](Invoke& call) { return message(call, MessageButtons::ok, "OK", ""); });
    add_command("ask", RunsOn::pool, [this](Invoke& call) {
      return message(call, MessageButtons::ok_cancel, "Yes", "No");
    });
    add_command("confirm", RunsOn::pool, [this](Invoke& call) {
      return message(call, MessageButtons::ok_cancel, "OK", "Cancel");
    });
  }

  Result<void> setup(PluginContext& context) override {
    // Only the poster is kept; both pick and message need it on every call.
    m_post_to_main = context.post_to_main;
    return {};
  }

 private:
  using Picked = std::optional<std::vector<std::string>>;

  // Shows the dialog on the main thread and waits for the user's answer.
  Result<Picked> pick(const Invoke& call, PickRequest request) {
    // The request is moved into the posted closure, and the backend's PickDone is adapted to the
    // `done` that wait_for_main supplies.
    return wait_for_main<Picked>(
        call, m_post_to_main, [backend = m_backend, request = std::move(request)](auto done) {
          backend->pick(request, [done](Picked paths) { done(std::move(paths)); });
        });
  }

  // { title?, pick?: "files" | "folders", multiple?, folder?, filters? }
  CommandResult open(Invoke& call) {
    PickRequest request;
    auto pick_arg = get_arg<std::optional<std::string>>(call, "pick");
    if (!pick_arg) return std::move(pick_arg).take_error();
    // An absent or null "pick", or "files", keeps the default open_files kind.
    if (*pick_arg && **pick_arg == "folders") {
      request.kind = PickKind::open_folders;
    } else if (*pick_arg && **pick_arg != "files") {
      return invalid(call, "pick", "expected \"files\" or \"folders\"");
    }
    auto multiple = get_arg<std::optional<bool>>(call, "multiple");
    if (!multiple) return std::move(multiple).take_error();
    request.multiple = multiple->value_or(false);
    auto common = read_common(call, request);
    // read_common returns Result<void>, so its error is wrapped again with make_error.
    if (!common) return make_error(common.error());
    auto paths = pick(call, std::move(request));
    if (!paths) return std::move(paths).take_error();
    // A cancelled pick and an empty list both answer null.
    if (!*paths || (*paths)->empty()) return nullptr;
    Json reply = Json::array();
    for (const std::string& path : **paths) {
      // One path that is not UTF-8 fails the whole reply, even when the other paths are fine.
      auto item = path_reply(path);
      if (!item) return std::move(item).take_error();
      reply.push_back(std::move(*item));
    }
    // A single pick answers the first path as a string, and if the backend returned several only
    // that one is kept. A multiple pick answers an array, e.g. ["/a", "/b"].
    if (!multiple->value_or(false)) return std::move(reply[0]);
    return reply;
  }

  // { title?, folder?, name?, filters? }
  CommandResult save(Invoke& call) {
    PickRequest request;
    request.kind = PickKind::save;
    auto name = optional_text(call, "name");
    if (!name) return std::move(name).take_error();
    // Refuses any slash, "." and ".."; e.g. "report.txt" passes and "out/report.txt" fails. An
    // empty name is allowed and means no suggestion.
    if (name->find('/') != std::string::npos || *name == "." || *name == "..")
      return invalid(call, "name", "the suggested name must be a file name, not a path");
    request.name = std::move(*name);
    auto common = read_common(call, request);
    if (!common) return make_error(common.error());
    auto paths = pick(call, std::move(request));
    if (!paths) return std::move(paths).take_error();
    if (!*paths || (*paths)->empty()) return nullptr;
    // Only the first path is answered.
    auto reply = path_reply((*paths)->front());
    if (!reply) return std::move(reply).take_error();
    return std::move(*reply);
  }

  // Reads the title, then the folder, then the filters, and writes the request only after all
  // three succeed, so a failure leaves the request untouched.
  Result<void> read_common(Invoke& call, PickRequest& request) {
    auto title = optional_text(call, "title");
    if (!title) return std::move(title).take_error();
    auto folder = optional_folder(call);
    if (!folder) return std::move(folder).take_error();
    auto filters = parse_filters(call);
    if (!filters) return std::move(filters).take_error();
    request.title = std::move(*title);
    request.folder = std::move(*folder);
    request.filters = std::move(*filters);
    // The window label comes from the calling message, never from the arguments.
    request.window_label = call.message.window_label;
    return {};
  }

  // { message, title?, kind?, okLabel?, cancelLabel? }
  CommandResult message(Invoke& call, MessageButtons buttons, std::string ok_label,
                        std::string cancel_label) {
    MessageRequest request;
    request.buttons = buttons;
    // "message" is the only required argument here; every other one has a default.
    auto text = get_desktop_text(call, "message");
    if (!text) return std::move(text).take_error();
    auto title = optional_text(call, "title");
    if (!title) return std::move(title).take_error();
    auto kind = parse_kind(call);
    if (!kind) return std::move(kind).take_error();
    auto ok = optional_label(call, "okLabel", std::move(ok_label));
    if (!ok) return std::move(ok).take_error();
    request.message = std::move(*text);
    request.title = std::move(*title);
    request.kind = *kind;
    request.ok_label = std::move(*ok);
    // cancelLabel is read only for two-button boxes, so for "message" it is ignored even when it
    // is invalid.
    if (buttons == MessageButtons::ok_cancel) {
      auto cancel = optional_label(call, "cancelLabel", std::move(cancel_label));
      if (!cancel) return std::move(cancel).take_error();
      request.cancel_label = std::move(*cancel);
    }
    request.window_label = call.message.window_label;
    auto confirmed = wait_for_main<bool>(
        call, m_post_to_main, [backend = m_backend, request = std::move(request)](auto done) {
          backend->show_message(request, [done](bool pressed_ok) { done(pressed_ok); });
        });
    if (!confirmed) return std::move(confirmed).take_error();
    // The reply is the backend's boolean: true when OK closed the box.
    return *confirmed;
  }

  std::shared_ptr<DialogBackend> m_backend;
  MainPoster m_post_to_main;
};

}  // namespace

// Builds a glob that matches either letter case; e.g. ".Png" gives "*.[pP][nN][gG]", "tar.gz"
// gives "*.[tT][aA][rR].[gG][zZ]" and "mp3" gives "*.[mM][pP]3".
std::optional<std::string> extension_pattern(std::string_view extension) {
  // Only the exact "*" is a wildcard; "*.png" fails on its '*' character.
  if (extension == "*") return std::string("*");
  if (extension.starts_with('.')) extension.remove_prefix(1);
  // "" and a lone "." give nothing.
  if (extension.empty()) return std::nullopt;
  std::string pattern = "*.";
  for (char c : extension) {
    // ASCII letters, digits and a few joiners only: anything else could be a
    // glob character or a path and would not mean what the page asked for.
    // The checks stay ASCII whatever locale GTK adopted.
    const char lower = to_ascii_lower(c);
    if (lower >= 'a' && lower <= 'z') {
      // lower - 'a' + 'A' gives the ASCII upper-case form of the same letter.
      pattern.append({'[', lower, static_cast<char>(lower - 'a' + 'A'), ']'});
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+' || c == '~') {
      pattern.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return pattern;
}

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<DialogBackend> backend) {
  return std::make_unique<DialogPlugin>(std::move(backend));
}

}  // namespace orvanel::framework::plugins
