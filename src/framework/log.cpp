/*
 * Keeps a process-wide list of log listeners, each under an integer id, guarded by one mutex.
 * log_record copies the listeners' shared pointers under the lock and calls them after releasing
 * it, so a listener may log, add or remove listeners without deadlocking; a listener removed
 * meanwhile can still get a record already in flight, and its shared_ptr keeps it alive.
 * ScopedLogCapture adds a listener that stores records under its own mutex and removes it on
 * destruction.
 */
#include "framework/log.h"

#include <algorithm>
#include <memory>

namespace orvanel::framework {
namespace {

struct ListenerList {
  std::mutex mutex;
  int next_id = 1;
  std::vector<std::pair<int, std::shared_ptr<LogListener>>> listeners;
};

ListenerList& listener_list() {
  // Never destroyed: worker threads may still write records while the process exits.
  static auto* list = new ListenerList;
  return *list;
}

}  // namespace

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "TRACE";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::info:
      return "INFO";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::error:
      return "ERROR";
  }
  // Reached only for a value outside the enumerators.
  return "INFO";
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  auto& list = listener_list();
  std::vector<std::shared_ptr<LogListener>> snapshot;
  {
    std::lock_guard lock(list.mutex);
    // With no listeners the record is never built, so logging costs one lock.
    if (list.listeners.empty()) return;
    for (auto& entry : list.listeners) snapshot.push_back(entry.second);
  }
  LogRecord record{level, std::string(target), std::string(message)};
  for (auto& listener : snapshot) (*listener)(record);
}

int add_log_listener(LogListener listener) {
  auto& list = listener_list();
  std::lock_guard lock(list.mutex);
  // Ids start at 1 and only grow, so a removed id is never handed out again.
  int id = list.next_id++;
  list.listeners.emplace_back(id, std::make_shared<LogListener>(std::move(listener)));
  return id;
}

void remove_log_listener(int id) {
  auto& list = listener_list();
  std::lock_guard lock(list.mutex);
  std::erase_if(list.listeners, [id](const auto& entry) { return entry.first == id; });
}

ScopedLogCapture::ScopedLogCapture() {
  m_id = add_log_listener([this](const LogRecord& record) {
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
  });
}

ScopedLogCapture::~ScopedLogCapture() { remove_log_listener(m_id); }

std::vector<LogRecord> ScopedLogCapture::records() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

std::vector<std::string> ScopedLogCapture::messages_at(LogLevel level) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& record : m_records)
    if (record.level == level) out.push_back(record.message);
  return out;
}

}  // namespace orvanel::framework
