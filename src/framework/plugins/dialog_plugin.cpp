#include "framework/plugins/dialog_plugin.h"


#include "framework/args.h"
#include "framework/plugins/desktop_text_args.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {
namespace {

Error invalid(const Invoke& call, std::string_view key, std::string_view reason) {
  return make_error(detail::invalid_args_text(key, call.command, reason));
}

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
  if ((*label)->empty()) return invalid(call, key, "a button label must not be empty");
  return std::move(**label);
}

Result<std::string> optional_folder(const Invoke& call) {
  auto folder = optional_text(call, "folder");
  if (folder && !folder->empty() && !folder->starts_with('/'))
    return invalid(call, "folder", "the starting folder must be an absolute path");
  return folder;
}

// [{ "name": "Images", "extensions": ["png", "jpg"] }, ...]
Result<std::vector<FileFilter>> parse_filters(const Invoke& call) {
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
    if (name == entry.end() || !name->is_string() || extensions == entry.end() || !extensions->is_array() ||
        extensions->empty())
      return invalid(call, "filters", shape);
    FileFilter filter{name->get<std::string>(), {}};
    if (!is_desktop_text(filter.name)) return invalid(call, "filters", kNotDesktopTextReason);
    for (const Json& extension : *extensions) {
      auto pattern = extension.is_string() ? extension_pattern(extension.get<std::string>()) : std::nullopt;
      if (!pattern)
        return invalid(call, "filters",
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
  if (!*kind || **kind == "info") return MessageKind::info;
  if (**kind == "warning") return MessageKind::warning;
  if (**kind == "error") return MessageKind::error;
  return invalid(call, "kind", "expected \"info\", \"warning\" or \"error\"");
}

// The path as a page can receive it; a name that is not UTF-8 cannot travel
// in a reply without being changed, so it is refused instead.
Result<Json> path_reply(const std::string& path) {
  if (!is_desktop_text(path))
    return make_error("the chosen path is not valid UTF-8 and cannot be answered: " + utf8_lossy(path));
  return Json(path);
}

class DialogPlugin final : public CommandPlugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogBackend> backend)
      : CommandPlugin("dialog"), m_backend(std::move(backend)) {
    add_command("open", [this](Invoke& call) { open(call); });
    add_command("save", [this](Invoke& call) { save(call); });
    add_command("message", [this](Invoke& call) { message(call, MessageButtons::ok, "OK", ""); });
    add_command("ask", [this](Invoke& call) { message(call, MessageButtons::ok_cancel, "Yes", "No"); });
    add_command("confirm", [this](Invoke& call) { message(call, MessageButtons::ok_cancel, "OK", "Cancel"); });
  }

 private:
  // { title?, pick?: "files" | "folders", multiple?, folder?, filters? }
  void open(Invoke& call) {
    PickRequest request;
    auto pick = get_arg<std::optional<std::string>>(call, "pick");
    if (!ok_or_reject(call, pick)) return;
    if (*pick && **pick == "folders") {
      request.kind = PickKind::open_folders;
    } else if (*pick && **pick != "files") {
      return call.resolver.reject(invalid(call, "pick", "expected \"files\" or \"folders\"").message);
    }
    auto multiple = get_arg<std::optional<bool>>(call, "multiple");
    if (!ok_or_reject(call, multiple)) return;
    request.multiple = multiple->value_or(false);
    if (!read_common(call, request)) return;
    m_backend->pick(request, [resolver = call.resolver, multiple = request.multiple](auto paths) {
      if (!paths || paths->empty()) return resolver.resolve(nullptr);
      Json reply = Json::array();
      for (const std::string& path : *paths) {
        auto item = path_reply(path);
        if (!item) return resolver.reject(item.error());
        reply.push_back(std::move(*item));
      }
      resolver.resolve(multiple ? reply : reply[0]);
    });
  }

  // { title?, folder?, name?, filters? }
  void save(Invoke& call) {
    PickRequest request;
    request.kind = PickKind::save;
    auto name = optional_text(call, "name");
    if (!ok_or_reject(call, name)) return;
    if (name->find('/') != std::string::npos || *name == "." || *name == "..")
      return call.resolver.reject(invalid(call, "name", "the suggested name must be a file name, not a path").message);
    request.name = std::move(*name);
    if (!read_common(call, request)) return;
    m_backend->pick(request, [resolver = call.resolver](auto paths) {
      if (!paths || paths->empty()) return resolver.resolve(nullptr);
      auto reply = path_reply(paths->front());
      if (!reply) return resolver.reject(reply.error());
      resolver.resolve(*reply);
    });
  }

  bool read_common(Invoke& call, PickRequest& request) {
    auto title = optional_text(call, "title");
    if (!ok_or_reject(call, title)) return false;
    auto folder = optional_folder(call);
    if (!ok_or_reject(call, folder)) return false;
    auto filters = parse_filters(call);
    if (!ok_or_reject(call, filters)) return false;
    request.title = std::move(*title);
    request.folder = std::move(*folder);
    request.filters = std::move(*filters);
    request.window_label = call.message.window_label;
    return true;
  }

  // { message, title?, kind?, okLabel?, cancelLabel? }
  void message(Invoke& call, MessageButtons buttons, std::string ok_label, std::string cancel_label) {
    MessageRequest request;
    request.buttons = buttons;
    auto text = get_desktop_text(call, "message");
    if (!ok_or_reject(call, text)) return;
    auto title = optional_text(call, "title");
    if (!ok_or_reject(call, title)) return;
    auto kind = parse_kind(call);
    if (!ok_or_reject(call, kind)) return;
    auto ok = optional_label(call, "okLabel", std::move(ok_label));
    if (!ok_or_reject(call, ok)) return;
    request.message = std::move(*text);
    request.title = std::move(*title);
    request.kind = *kind;
    request.ok_label = std::move(*ok);
    if (buttons == MessageButtons::ok_cancel) {
      auto cancel = optional_label(call, "cancelLabel", std::move(cancel_label));
      if (!ok_or_reject(call, cancel)) return;
      request.cancel_label = std::move(*cancel);
    }
    request.window_label = call.message.window_label;
    m_backend->show_message(request, [resolver = call.resolver](bool confirmed) { resolver.resolve(confirmed); });
  }

  std::shared_ptr<DialogBackend> m_backend;
};

}  // namespace

std::optional<std::string> extension_pattern(std::string_view extension) {
  if (extension == "*") return std::string("*");
  if (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty()) return std::nullopt;
  std::string pattern = "*.";
  for (char c : extension) {
    // ASCII letters, digits and a few joiners only: anything else could be a
    // glob character or a path and would not mean what the page asked for.
    // The checks stay ASCII whatever locale GTK adopted.
    const char lower = to_ascii_lower(c);
    if (lower >= 'a' && lower <= 'z') {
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
