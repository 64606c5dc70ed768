// The tests' own HTTP/1.1 server on 127.0.0.1 (port 0), for answers a real
// server won't give: missing lengths, ignored or wrong ranges, cut or stalled
// bodies, folded or odd header lines, redirects. One thread per connection,
// one request per connection; every request is recorded. Stopped, and every
// waiting handler released, when the server is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvanel::testing {

using HttpFieldList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;     // path and query
  HttpFieldList headers;  // names as sent
  std::string body;       // as long as its Content-Length says

  // The first value of a header, whatever the case of its name.
  std::optional<std::string> header(std::string_view name) const;
  std::string path() const;  // the target without its query
};

class HttpTestServer;

// One request and its connection, which closes after the handler returns.
class HttpExchange {
 public:
  HttpExchange(int fd, HttpRequest request, HttpTestServer& server)
      : m_fd(fd), m_request(std::move(request)), m_server(server) {}

  const HttpRequest& request() const { return m_request; }
  std::uint16_t server_port() const;

  bool send(std::string_view bytes);
  // A whole answer with Content-Length and "Connection: close".
  bool respond(int status, std::string_view reason, const HttpFieldList& headers,
               std::string_view body);
  // Waits, but returns early when the server stops or the client hangs up.
  void pause(std::chrono::milliseconds duration);

 private:
  int m_fd;
  HttpRequest m_request;
  HttpTestServer& m_server;
};

class HttpTestServer {
 public:
  using Handler = std::function<void(HttpExchange&)>;

  explicit HttpTestServer(Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(std::string_view path) const;
  std::vector<HttpRequest> requests() const;

 private:
  friend class HttpExchange;

  void accept_loop();
  void serve(int fd);
  // True once the server stops; waits at most `slice` for that.
  bool stopping_within(std::chrono::milliseconds slice);

  Handler m_handler;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_stopped;
  bool m_stopping = false;
  std::vector<HttpRequest> m_requests;
  std::vector<std::thread> m_workers;
  std::thread m_acceptor;
};

// How serve_file departs from a well-behaved server.
struct Faults {
  bool length_on_head = true;
  bool length_on_get = true;
  bool honour_range = true;  // false: a range request gets 200 and the whole file
  bool star_total = false;   // Content-Range ".../*"
  // A 206 that claims to start here, with the whole file as its body.
  std::optional<std::uint64_t> claimed_start;
  bool partial_without_range = false;  // a 206 without Content-Range, whole file
  // The GET answer's first header line is folded (begins with a space).
  bool folded_first_line_on_get = false;
  std::optional<std::size_t> cut_after;    // close the connection after so many body bytes
  std::optional<std::size_t> stall_after;  // then stall instead of sending the rest
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds head_delay{0};  // before the answer's head
  std::size_t piece = 0;                    // send the body in pieces this large, with a pause
};

// Answers HEAD and GET for `data`, honouring "Range: bytes=N-" (RFC 9110 §14)
// unless told otherwise.
void serve_file(HttpExchange& exchange, const std::string& data, const Faults& faults = {});

}  // namespace orvanel::testing
