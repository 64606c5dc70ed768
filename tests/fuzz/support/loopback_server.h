// A raw HTTP peer on 127.0.0.1 for the fuzz targets: each connection gets its
// request head read, then the bytes that the current input says, then the
// server's end of the connection is closed. Connections are served one after
// another on the server's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/support/fuzz_check.h"

namespace orvanel::fuzz {

class LoopbackServer {
 public:
  // The bytes sent back for a request whose head is `request_head`.
  using Answer = std::function<std::string(std::string_view request_head)>;

  LoopbackServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(m_listener >= 0 &&
              ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(m_listener, 64) == 0,
          "listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }

  void set_answer(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string head = read_head(fd);
      std::string reply;
      {
        std::lock_guard lock(m_mutex);
        if (m_answer) reply = m_answer(head);
      }
      send_all(fd, reply);
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  // Up to the empty line; the clients under test send no request body.
  static std::string read_head(int fd) {
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos && data.size() < 65536) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 2000) <= 0) break;
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
  }

  static void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::mutex m_mutex;
  Answer m_answer;
  std::thread m_thread;
};

}  // namespace orvanel::fuzz
