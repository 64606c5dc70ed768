/*
 * Runs nginx as a foreground child process, using a generated configuration that keeps its pid,
 * logs and temp paths inside the server's temporary directory. start picks a free loopback port,
 * writes the configuration, then forks and execs nginx. It polls until the port accepts
 * connections or the child exits, and retries with a new port up to five times. The destructor
 * stops the child with SIGTERM and reaps it. access_log rereads the probe-format log until enough
 * lines appear.
 */
#include "updater/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace orvanel::updater::testing {

namespace {

// Binding port 0 lets the kernel choose a port, which getsockname reads back; the result is 0 if
// either call fails. The port is only known to be free at that moment.
std::uint16_t pick_free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Used as the readiness probe: nginx counts as started once a plain TCP connect to the port
// succeeds.
bool accepts_connections(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// master_process off makes the forked process itself serve requests, so signalling that one pid
// stops nginx. The probe format logs a ranged GET answered with 206 as GET /f "bytes=10-" 206, and
// as "" when there is no Range header.
std::string config_text(const std::filesystem::path& dir, const std::filesystem::path& root,
                        std::uint16_t port) {
  const std::string d = dir.string();
  std::ostringstream text;
  text << "daemon off;\n"
       << "master_process off;\n"
       << "worker_processes 1;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format probe '$request_method $uri \"$http_range\" $status';\n"
       << "  access_log " << d << "/access.log probe;\n"
       << "  client_body_temp_path " << d << "/client_body;\n"
       << "  proxy_temp_path " << d << "/proxy;\n"
       << "  fastcgi_temp_path " << d << "/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/uwsgi;\n"
       << "  scgi_temp_path " << d << "/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << ";\n"
       << "    root " << root.string() << ";\n"
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  return text.str();
}

}  // namespace

std::unique_ptr<NginxServer> NginxServer::start(const std::filesystem::path& root,
                                                std::string& error) {
  if (::access(kNginxProgram, X_OK) != 0) {
    error = std::string(kNginxProgram) + " is not installed";
    return nullptr;
  }
  // Another process may take the port between picking and listening: retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::unique_ptr<NginxServer> server(new NginxServer());
    server->m_port = pick_free_port();
    const auto dir = server->m_dir.path();
    const std::string config = (dir / "nginx.conf").string();
    {
      std::ofstream out(config);
      out << config_text(dir, root, server->m_port);
    }
    const std::string prefix = dir.string() + "/";
    const std::string error_log = dir.string() + "/error.log";
    pid_t pid = ::fork();
    // execl returns only on failure; _exit then ends the forked copy without running the parent's
    // destructors or atexit handlers.
    if (pid == 0) {
      ::execl(kNginxProgram, kNginxProgram, "-p", prefix.c_str(), "-c", config.c_str(), "-e",
              error_log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) {
      error = "fork failed";
      return nullptr;
    }
    server->m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // The child has already been reaped here, so m_pid is cleared to keep the destructor from
      // signalling a dead pid. The break moves on to the next attempt.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        server->m_pid = -1;
        std::ifstream log(error_log);
        std::ostringstream text;
        text << log.rdbuf();
        error = "nginx exited: " + text.str();
        break;
      }
      if (accepts_connections(server->m_port)) return server;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // When the server goes out of scope, its destructor stops the child that never listened.
    if (server->m_pid > 0) error = "nginx did not start listening";
  }
  // After the last attempt, error holds that attempt's reason.
  return nullptr;
}

NginxServer::~NginxServer() {
  // The body runs before m_dir is destroyed, so nginx has exited before its directory is removed.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
}

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> NginxServer::access_log(std::size_t at_least) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::vector<std::string> lines;
    std::ifstream in(m_dir.path() / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The whole file is reread on each poll. After five seconds the lines are returned even if
    // fewer than at_least, and at_least 0 returns at once.
    if (lines.size() >= at_least || std::chrono::steady_clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orvanel::updater::testing
