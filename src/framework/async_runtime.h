// Worker threads for the asynchronous commands: a bounded pool with a queue.
//
// A task may block its worker for a long time (a speech lasts as long as its
// text, a download as long as the server takes), so a new task gets a fresh
// worker whenever no worker is idle, up to `max_workers`: a few long tasks
// never delay a new one. Only when that many tasks run at once do new ones
// wait, first in first out, in a queue of at most `max_queued`; only when the
// queue is full too is a task refused. The bound is far above the handful of
// long tasks this client runs (one speech, a download, the page's fetches)
// and far below what a flood of calls could otherwise start: 5,000 calls at
// once make at most `max_workers` threads, the rest wait their turn. Idle
// workers above `core_workers` retire after `idle_timeout`.
//
// spawn() either takes a task, which then runs exactly once, or refuses it,
// which then never runs; a thread that cannot be created refuses the task
// unless a worker is there to run it later. Any thread may spawn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

namespace orvanel::framework {

// The answer to a call whose task the pool refused.
inline constexpr std::string_view kAsyncRefusedText =
    "too many calls at once: the command was not run, try again later";

class AsyncRuntime {
 public:
  using Task = std::function<void()>;
  // Starts a thread that runs `body`; throws (std::system_error) when none
  // can be had. Replaceable so that tests can make thread creation fail.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  struct Limits {
    std::size_t core_workers = 4;
    std::size_t max_workers = 128;
    std::size_t max_queued = 65536;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
  };

  AsyncRuntime();
  explicit AsyncRuntime(Limits limits, ThreadStarter start_thread = {});
  ~AsyncRuntime();  // Runs what was taken, waits for it, then returns.
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Takes the task (true) or refuses it (false: it never runs, and the
  // caller answers with kAsyncRefusedText). Nobody waits for a taken task;
  // its exceptions are logged and dropped.
  [[nodiscard]] bool spawn(Task task);

  std::size_t worker_count() const;

 private:
  void worker_loop();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_exited;
  std::deque<Task> m_queue;
  Limits m_limits;
  ThreadStarter m_start_thread;
  std::size_t m_workers = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace orvanel::framework
