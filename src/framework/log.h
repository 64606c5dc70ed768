// Log records of the whole process. Any thread may write a record; each record
// reaches every installed listener (the logging plugin, test captures) in order.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvanel::framework {

enum class LogLevel { trace, debug, info, warn, error };

std::string_view to_string(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

// Target of the framework's own records (asset fallbacks, bridge errors).
inline constexpr std::string_view kManagerLogTarget = "orvanel::manager";

void log_record(LogLevel level, std::string_view target, std::string_view message);

using LogListener = std::function<void(const LogRecord&)>;

// Returns an id for remove_log_listener. Listeners run on the writing thread.
int add_log_listener(LogListener listener);
void remove_log_listener(int id);

// Collects every record written while it lives; for tests.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> messages_at(LogLevel level) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<LogRecord> m_records;
  int m_id;
};

}  // namespace orvanel::framework
