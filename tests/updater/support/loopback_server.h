// A small HTTP/1.1 server of the tests' own on 127.0.0.1 (port 0), one
// connection at a time on a thread, for answers a real server won't give:
// missing lengths, ignored ranges, wrong ranges, cut or stalled bodies,
// redirects. Every request is recorded. Stopped when dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvanel::updater::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const;
};

// One request on one connection; the connection closes after the handler.
class Exchange {
 public:
  Exchange(int fd, HttpRequest request, const std::atomic<bool>& stopping)
      : m_fd(fd), m_request(std::move(request)), m_stopping(stopping) {}

  const HttpRequest& request() const { return m_request; }
  bool send(std::string_view bytes);
  // Sleeps, but returns early when the server stops.
  void pause(std::chrono::milliseconds duration);

 private:
  int m_fd;
  HttpRequest m_request;
  const std::atomic<bool>& m_stopping;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Exchange&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(const std::string& path) const;
  std::vector<HttpRequest> requests() const;

 private:
  void serve();

  Handler m_handler;
  int m_listen_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::vector<HttpRequest> m_requests;
  std::thread m_thread;
};

// How serve_file departs from a well-behaved server.
struct Faults {
  bool length_on_head = true;
  bool length_on_get = true;
  bool honour_range = true;  // false: a range request gets 200 and the whole file
  bool star_total = false;   // Content-Range ".../*"
  std::optional<std::uint64_t>
      claimed_start;                       // a 206 that claims to start here, with the whole file
  std::optional<std::size_t> cut_after;    // close the connection after so many body bytes
  std::optional<std::size_t> stall_after;  // then stall instead of sending the rest
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds head_delay{0};  // before the answer's head
  std::size_t piece = 0;                    // send the body in pieces this large, with a pause
};

// Answers HEAD and GET for `data`, honouring "Range: bytes=N-" (RFC 9110 §14)
// unless told otherwise.
void serve_file(Exchange& exchange, const std::string& data, const Faults& faults = {});

}  // namespace orvanel::updater::testing
