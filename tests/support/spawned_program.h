// A child process with its standard output read line by line, for tests that
// drive whole programs. Killed on destruction if still running.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_files.h"

extern char** environ;

namespace orvanel::testing {

class SpawnedProgram {
 public:
  explicit SpawnedProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_out = fds[0];
  }

  ~SpawnedProgram() {
    if (m_pid > 0 && !m_status) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }

  bool started() const { return m_pid > 0; }

  // The next whole line, or nothing at end of output or after the deadline.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto newline = m_buffer.find('\n');
      if (newline != std::string::npos) {
        std::string line = m_buffer.substr(0, newline);
        m_buffer.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{m_out, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t got = read(m_out, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // The exit status, waiting up to `seconds`; nothing if it is still running.
  std::optional<int> wait_exit(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!m_status) {
      int status = 0;
      pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_status = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      usleep(20000);
    }
    return m_status;
  }

  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
  std::optional<int> m_status;
};

// Points HOME and the XDG folders of this process (and so of the children it
// starts) at a fresh temporary folder: a client started by a test neither
// touches the user's data nor meets a running client's single-instance socket.
// The folder goes when the returned directory is dropped.
inline TempDir isolate_user_folders(const std::string& name) {
  TempDir root(name);
  for (const char* sub : {"home", "run", "data", "cache", "config"})
    ::mkdir((root / sub).c_str(), 0700);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  return root;
}

}  // namespace orvanel::testing
