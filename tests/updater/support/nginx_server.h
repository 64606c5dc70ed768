// Debian's nginx serving a directory on a free loopback port, with its own
// prefix, configuration, pid, logs and temp paths in a temporary directory.
// Runs in the foreground as a child process, stopped when dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "updater/support/download_files.h"

namespace orvanel::updater::testing {

inline constexpr const char* kNginxProgram = "/usr/sbin/nginx";

class NginxServer {
 public:
  // Serves the files below `root`. Null, with the reason in `error`, when
  // nginx cannot be started.
  static std::unique_ptr<NginxServer> start(const std::filesystem::path& root, std::string& error);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(const std::string& path) const;

  // Lines "METHOD /uri "range" status", one per request. nginx writes a line
  // after the answer's last byte, so this waits (briefly) for `at_least` lines.
  std::vector<std::string> access_log(std::size_t at_least = 0) const;

 private:
  NginxServer() = default;
  TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

}  // namespace orvanel::updater::testing
