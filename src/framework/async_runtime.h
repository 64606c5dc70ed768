// Worker threads for the asynchronous commands. A task may block its worker for
// a long time (a speech lasts as long as the text), so the pool grows whenever
// no worker is idle: a few long tasks never delay a new one. Idle workers above
// the core count retire after a while. Any thread may spawn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanel::framework {

class AsyncRuntime {
 public:
  using Task = std::function<void()>;

  explicit AsyncRuntime(std::size_t core_workers = 4,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~AsyncRuntime();  // Waits for running tasks to finish.
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs the task on a worker; nobody waits for it. Exceptions are logged and dropped.
  void spawn(Task task);

  std::size_t worker_count() const;

 private:
  void worker_loop();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_exited;
  std::deque<Task> m_queue;
  std::size_t m_core_workers;
  std::chrono::milliseconds m_idle_timeout;
  std::size_t m_workers = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace orvanel::framework
