/*
 * Turns a page's "log" call into one record: it validates the level, the message and the optional
 * location, file, line and keyValues, appends the key/value pairs and a "(file:line)" suffix, and
 * escapes control characters in both target and text before log_record. Setup builds the LogWriter
 * from the settings, the log directory and the product name, and the plugin keeps it in m_writer;
 * the static command itself never touches m_writer.
 */
#include "framework/plugins/log_plugin.h"

#include "framework/args.h"
#include "framework/plugins/plugin_commands.h"

namespace orvanel::framework::plugins {
namespace {

// A page's text must not start a line of its own in the log file: line breaks
// and other control characters are written escaped.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "a\nb" becomes the four characters a\nb; byte 0x01 becomes \x01 and 0x7f becomes \x7f. Bytes
  // from 0x80 up pass unchanged, so multi-byte UTF-8 survives.
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string value_text(const Json& value) {
  // Strings are written bare and other values as JSON text: {"n":1,"s":"x"} appends " n=1 s=x".
  return value.is_string() ? value.get<std::string>() : to_json_text(value);
}

class PageLogPlugin final : public Plugin {
 public:
  explicit PageLogPlugin(LogPluginSettings settings)
      : Plugin("log"), m_settings(std::move(settings)) {
    // On the main thread, so that a page's records keep the order it wrote them in.
    add_command("log", RunsOn::main, [](Invoke& call) { return log(call); });
  }

  Result<void> setup(PluginContext& ctx) override {
    // The configured product name wins; the package name is used only when none is set.
    std::string product = ctx.config.product_name.value_or(ctx.package.name);
    auto writer = LogWriter::create(m_settings, ctx.dirs.log, product);
    // A writer that cannot be made fails the plugin's setup.
    if (!writer) return make_error(writer.error());
    m_writer = std::move(writer).value();
    return {};
  }

 private:
  static CommandResult log(Invoke& call) {
    auto level_arg = get_arg<Json>(call, "level");
    if (!level_arg) return std::move(level_arg).take_error();
    auto level = page_log_level(*level_arg);
    if (!level) return std::move(level).take_error();
    auto message = get_arg<std::string>(call, "message");
    if (!message) return std::move(message).take_error();
    auto location = get_arg<std::optional<std::string>>(call, "location");
    if (!location) return std::move(location).take_error();
    auto file = get_arg<std::optional<std::string>>(call, "file");
    if (!file) return std::move(file).take_error();
    auto line = get_optional_id_arg(call, "line");
    if (!line) return std::move(line).take_error();
    auto key_values = get_arg<std::optional<Json>>(call, "keyValues");
    if (!key_values) return std::move(key_values).take_error();
    // An absent keyValues passes; any present value that is no object, such as an array, is
    // refused.
    if (key_values->has_value() && !(*key_values)->is_object())
      return make_error("keyValues must be an object");

    std::string text = *message;
    if (key_values->has_value())
      for (const auto& [key, value] : (*key_values)->items())
        text += " " + key + "=" + value_text(value);
    if (file->has_value()) {
      text += " (" + **file;
      if (line->has_value()) text += ":" + std::to_string(**line);
      text += ")";
    }
    // The target is escaped too, since the location comes from the page.
    log_record(*level, one_line(page_log_target(location->value_or(""))), one_line(text));
    // Answers JSON null once the record is handed to log_record.
    return nullptr;
  }

  LogPluginSettings m_settings;
  std::shared_ptr<LogWriter> m_writer;
};

}  // namespace

Result<LogLevel> page_log_level(const Json& value) {
  // Only integer JSON numbers qualify: 3 is info, while 3.5, "3", 0 and 6 all reach the error.
  if (value.is_number_integer()) {
    switch (value.get<std::int64_t>()) {
      case 1:
        return LogLevel::trace;
      case 2:
        return LogLevel::debug;
      case 3:
        return LogLevel::info;
      case 4:
        return LogLevel::warn;
      case 5:
        return LogLevel::error;
      default:
        break;
    }
  }
  return make_error("invalid log level " + to_json_text(value) +
                    ": expected 1 (trace) to 5 (error)");
}

std::string page_log_target(const std::string& location) {
  // An empty or absent location gives plain "webview"; "main" gives "webview:main".
  return location.empty() ? "webview" : "webview:" + location;
}

std::unique_ptr<Plugin> make_log_plugin_with(LogPluginSettings settings) {
  return std::make_unique<PageLogPlugin>(std::move(settings));
}

}  // namespace orvanel::framework::plugins
