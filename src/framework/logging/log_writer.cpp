/*
 * Builds the process's spdlog logger from the plugin settings and connects it to the log records
 * of log.h. create() collects one sink per target: a stdout sink, or a KeepOneFileSink in the log
 * directory. It gives the logger a UTC line pattern and a level, then installs a listener that
 * turns each record into one line through write_record. The destructor removes that listener and
 * flushes the logger, and file_path() reports the log file when one was opened.
 */
#include "framework/logging/log_writer.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <string>
#include <system_error>

#include "framework/logging/keep_one_file_sink.h"

namespace orvanel::framework {
namespace {

// Maps the framework's levels one to one onto spdlog's; spdlog's name for the error level is err.
spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return spdlog::level::trace;
    case LogLevel::debug:
      return spdlog::level::debug;
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warn:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; such records are
  // written at info.
  return spdlog::level::info;
}

// spdlog writes the time; target and level are ours, so they go into the text.
constexpr const char* kLinePattern = "[%Y-%m-%d][%H:%M:%S]%v";

void write_record(spdlog::logger& logger, const LogRecord& record) {
  auto level = to_spdlog(record.level);
  // The level is tested first so that records below the logger's level never have their text
  // built.
  if (!logger.should_log(level)) return;
  std::string text;
  std::string_view level_name = to_string(record.level);
  // The 5 extra bytes are the separators: "[" is 1, "][" is 2 and "] " is 2.
  text.reserve(record.target.size() + level_name.size() + record.message.size() + 5);
  // For target "orvanel::manager" and message "x", the text is "[orvanel::manager][" plus the
  // level name plus "] x"; the %v of kLinePattern puts it after the date and time brackets.
  text.append("[")
      .append(record.target)
      .append("][")
      .append(level_name)
      .append("] ")
      .append(record.message);
  logger.log(level, spdlog::string_view_t(text.data(), text.size()));
}

}  // namespace

LogWriter::LogWriter(std::shared_ptr<spdlog::logger> logger,
                     std::optional<std::filesystem::path> file_path)
    : m_logger(std::move(logger)), m_file_path(std::move(file_path)) {}

Result<std::shared_ptr<LogWriter>> LogWriter::create(const LogPluginSettings& settings,
                                                     const std::filesystem::path& log_dir,
                                                     std::string_view product_name) {
  std::vector<spdlog::sink_ptr> sinks;
  std::optional<std::filesystem::path> file_path;
  // Each listed target adds its own sink, so a target listed twice adds two; file_path keeps the
  // path of the last file target.
  for (LogTarget target : settings.targets) {
    if (target == LogTarget::stdout_stream) {
      sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
      continue;
    }
    // The name is checked only when a file target is present, so a stdout-only setup accepts any
    // product name; an empty name or one holding '/' gives no single file name inside log_dir.
    if (product_name.empty() || product_name.find('/') != std::string_view::npos)
      return make_error("cannot name the log file after \"" + std::string(product_name) + "\"");
    std::error_code ec;
    // create_directories reports no error when the directory already exists.
    std::filesystem::create_directories(log_dir, ec);
    if (ec)
      return make_error("cannot create the log directory " + log_dir.string() + ": " +
                        ec.message());
    file_path = log_dir / (std::string(product_name) + ".log");
    auto sink = KeepOneFileSink::create(*file_path, settings.max_file_size);
    // The sink's error text already names the file path.
    if (!sink) return make_error(sink.error());
    sinks.push_back(std::move(sink).value());
  }

  // Not registered with spdlog's global registry: the plugin owns its logger.
  auto logger = std::make_shared<spdlog::logger>("orvanel", sinks.begin(), sinks.end());
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::utc));
  // With no level set, every record passes, trace being the lowest level.
  logger->set_level(settings.level ? to_spdlog(*settings.level) : spdlog::level::trace);
  // Every line reaches the file at once, so a crash loses nothing written.
  logger->flush_on(spdlog::level::trace);

  // An empty target list gives a logger with no sinks: records are still formatted but reach
  // nothing.
  auto plugin = std::make_shared<LogWriter>(logger, std::move(file_path));
  // The listener holds the logger itself, so a record still in flight on
  // another thread while the plugin goes away writes safely.
  plugin->m_listener_id =
      add_log_listener([logger](const LogRecord& record) { write_record(*logger, record); });
  return plugin;
}

// The listener is removed before the final flush, so this writer takes no new records from the
// listener list after that point.
LogWriter::~LogWriter() {
  remove_log_listener(m_listener_id);
  m_logger->flush();
}

void LogWriter::flush() { m_logger->flush(); }

}  // namespace orvanel::framework
