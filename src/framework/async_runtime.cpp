#include "framework/async_runtime.h"

#include <exception>
#include <string>

#include "framework/log.h"

namespace orvanel::framework {

AsyncRuntime::AsyncRuntime(std::size_t core_workers, std::chrono::milliseconds idle_timeout)
    : m_core_workers(core_workers), m_idle_timeout(idle_timeout) {}

AsyncRuntime::~AsyncRuntime() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  m_exited.wait(lock, [this] { return m_workers == 0; });
}

void AsyncRuntime::spawn(Task task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  // Queued tasks beyond the idle workers each get a fresh worker: nothing waits
  // behind a blocked task.
  if (m_idle >= m_queue.size()) {
    m_wake.notify_one();
    return;
  }
  ++m_workers;
  std::thread(&AsyncRuntime::worker_loop, this).detach();
}

std::size_t AsyncRuntime::worker_count() const {
  std::lock_guard lock(m_mutex);
  return m_workers;
}

void AsyncRuntime::worker_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_queue.empty()) {
      Task task = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& error) {
        log_record(LogLevel::error, kManagerLogTarget,
                   std::string("async task failed: ") + error.what());
      } catch (...) {
        log_record(LogLevel::error, kManagerLogTarget, "async task failed");
      }
      task = nullptr;
      lock.lock();
      continue;
    }
    if (m_stopping) break;
    ++m_idle;
    bool woke = m_wake.wait_for(lock, m_idle_timeout,
                                [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    if (!woke && m_workers > m_core_workers) break;
  }
  --m_workers;
  if (m_workers == 0) m_exited.notify_all();
}

}  // namespace orvanel::framework
