/*
 * Runs tasks on worker threads that share one queue, guarded by m_mutex. spawn decides under that
 * lock whether to leave the task to an idle worker, start a new thread, queue it or refuse it.
 * Each worker pops tasks until the queue is empty, then waits up to idle_timeout, and leaves if it
 * timed out while more than core_workers exist. The destructor sets m_stopping, wakes every worker
 * and waits on m_exited for the count to reach zero. Workers check m_stopping only on an empty
 * queue, so every taken task still runs.
 */
#include "framework/async_runtime.h"

#include <exception>
#include <string>
#include <thread>

#include "framework/log.h"

namespace orvanel::framework {
namespace {

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace

AsyncRuntime::AsyncRuntime() : AsyncRuntime(Limits{}) {}

AsyncRuntime::AsyncRuntime(Limits limits, ThreadStarter start_thread)
    : m_limits(limits),
      m_start_thread(start_thread ? std::move(start_thread)
                                  : ThreadStarter(start_detached_thread)) {
  // With zero workers allowed, no task could ever run.
  if (m_limits.max_workers == 0) m_limits.max_workers = 1;
}

AsyncRuntime::~AsyncRuntime() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  m_exited.wait(lock, [this] { return m_workers == 0; });
}

bool AsyncRuntime::spawn(Task task) {
  std::lock_guard lock(m_mutex);
  if (m_stopping) return false;
  // An idle worker for every queued task: one of them takes it.
  if (m_idle > m_queue.size()) {
    m_queue.push_back(std::move(task));
    m_wake.notify_one();
    return true;
  }
  if (m_workers < m_limits.max_workers) {
    m_queue.push_back(std::move(task));
    try {
      // The count rises only after the start succeeds. The new thread blocks on m_mutex until
      // spawn returns, so it finds the task.
      m_start_thread([this] { worker_loop(); });
      ++m_workers;
      return true;
    } catch (const std::exception& error) {
      log_record(LogLevel::error, kManagerLogTarget,
                 std::string("cannot start a worker thread: ") + error.what());
    }
    // No new thread. The task is still last in the queue (the lock is held):
    // it waits for a busy worker if there is one, else it is taken back.
    if (m_workers > 0 && m_queue.size() <= m_limits.max_queued) return true;
    m_queue.pop_back();
    return false;
  }
  // Every worker is busy, so the task waits unless the queue is full.
  if (m_queue.size() >= m_limits.max_queued) return false;
  m_queue.push_back(std::move(task));
  return true;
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
      // The task's captures are destroyed before the mutex is taken again, so their destructors
      // never run under the lock.
      task = nullptr;
      lock.lock();
      continue;
    }
    if (m_stopping) break;
    ++m_idle;
    bool woke = m_wake.wait_for(lock, m_limits.idle_timeout,
                                [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    // A wake caused by stopping loops back, finds the queue empty and breaks at the m_stopping
    // check.
    if (!woke && m_workers > m_limits.core_workers) break;
  }
  --m_workers;
  // Only the last worker wakes the destructor.
  if (m_workers == 0) m_exited.notify_all();
}

}  // namespace orvanel::framework
