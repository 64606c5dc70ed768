// The log writer: takes every log record of the process (log.h) and writes
// it as one line to standard output and to a log file in the application's log
// directory that never grows past a size limit (see KeepOneFileSink). Lines
// read "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" with the time in UTC.
//
// Threads: records arrive on whichever thread writes them; lines from several
// threads never interleave. Failures: create() reports a log directory or
// file that cannot be made; a failed write later is reported by spdlog on
// stderr and never reaches the writer of the record.
//
// The application's "log" plugin (framework/plugins/log_plugin.h) creates one
// when it is set up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/log.h"
#include "framework/result.h"

namespace spdlog {
class logger;
}

namespace orvanel::framework {

enum class LogTarget { stdout_stream, log_dir };

// Keep one file: the full file is deleted and a new one begun.
enum class LogRotation { keep_one };

enum class LogTimezone { utc };

struct LogPluginSettings {
  std::optional<LogLevel> level;  // lowest level written; absent: every level
  std::vector<LogTarget> targets = {LogTarget::stdout_stream, LogTarget::log_dir};
  std::uint64_t max_file_size = 40'000;
  LogRotation rotation = LogRotation::keep_one;
  LogTimezone timezone = LogTimezone::utc;
};

class LogWriter {
 public:
  // Creates `log_dir` if needed, opens "<product_name>.log" in it for
  // appending (created when missing; begun anew when already at the limit)
  // and installs the plugin as a log listener until it is destroyed.
  static Result<std::shared_ptr<LogWriter>> create(const LogPluginSettings& settings,
                                                   const std::filesystem::path& log_dir,
                                                   std::string_view product_name);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // The log file, when the settings name the log directory as a target.
  const std::optional<std::filesystem::path>& file_path() const { return m_file_path; }

  void flush();

  // Public only for make_shared; use create().
  LogWriter(std::shared_ptr<spdlog::logger> logger, std::optional<std::filesystem::path> file_path);

 private:
  std::shared_ptr<spdlog::logger> m_logger;
  std::optional<std::filesystem::path> m_file_path;
  int m_listener_id = 0;
};

}  // namespace orvanel::framework
