/*
 * Runs a loopback HTTP/1.1 server for tests. The constructor binds port 0 and starts an accept
 * thread, which gives each accepted connection its own worker thread. A worker reads one request,
 * records it under the shared mutex, hands it to the handler as an HttpExchange, and then closes
 * the socket. The destructor sets the stopping flag, which releases handlers waiting in pause,
 * unblocks accept, and joins the acceptor before the workers. serve_file builds a file answer on
 * top of an exchange and bends it according to Faults.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "framework/text.h"

namespace orvanel::testing {

namespace {

// Each wait for more request bytes gives up after this much silence, so a client that never
// finishes its request cannot hold a worker forever.
constexpr int kReadTimeoutMillis = 5000;

// Appends one recv's worth of bytes. It returns false on a timeout, a poll error, a closed peer or
// a receive error, and the caller then drops the request.
bool receive_more(int fd, std::string& data) {
  pollfd peer{fd, POLLIN, 0};
  if (::poll(&peer, 1, kReadTimeoutMillis) <= 0) return false;
  char buffer[16384];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  data.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Reads until the blank line that ends the head, then splits the request line on its first two
// spaces, so "GET /a?b HTTP/1.1" gives method "GET" and target "/a?b". Header lines without a
// colon are skipped, names keep their case and values are trimmed.
std::optional<HttpRequest> read_request(int fd) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!receive_more(fd, data)) return std::nullopt;

  HttpRequest request;
  std::string_view head(data.data(), head_end);
  // When the head is only the request line, line_end is head.size(), so the header loop below
  // starts past the end and runs zero times.
  std::size_t line_end = std::min(head.find("\r\n"), head.size());
  std::string_view first = head.substr(0, line_end);
  auto space = first.find(' ');
  auto second = first.find(' ', space + 1);
  if (space == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  request.method = std::string(first.substr(0, space));
  request.target = std::string(first.substr(space + 1, second - space - 1));
  for (std::size_t at = line_end + 2; at < head.size();) {
    std::size_t next = std::min(head.find("\r\n", at), head.size());
    std::string_view line = head.substr(at, next - at);
    at = next + 2;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(framework::trim_header_text(line.substr(colon + 1))));
  }

  // Bytes that arrived after the head already belong to the body, and more are read until at least
  // Content-Length bytes are held. A missing or unparsable Content-Length leaves length at 0, so
  // no further read happens.
  request.body = data.substr(head_end + 4);
  std::size_t length = 0;
  if (auto declared = request.header("Content-Length"))
    std::from_chars(declared->data(), declared->data() + declared->size(), length);
  while (request.body.size() < length)
    if (!receive_more(fd, request.body)) return std::nullopt;
  return request;
}

}  // namespace

// Scans in sending order, so when a header is repeated the first occurrence wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (framework::equals_ignoring_ascii_case(key, name)) return value;
  return std::nullopt;
}

std::string HttpRequest::path() const { return target.substr(0, target.find('?')); }

std::uint16_t HttpExchange::server_port() const { return m_server.port(); }

// Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a closed peer fail with
// an error instead of raising SIGPIPE, and false tells the caller the client is gone.
bool HttpExchange::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Content-Length is taken from the body, so a body "hi" gives "Content-Length: 2". The caller's
// headers come before it.
bool HttpExchange::respond(int status, std::string_view reason, const HttpFieldList& headers,
                           std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return send(head) && send(body);
}

// Polls in slices: each round waits up to 5 ms for the stop signal, then checks the socket without
// blocking, so a 100 ms pause is about 20 rounds. A peek that returns 0 means an orderly close,
// and peeking leaves any unread request bytes in place.
void HttpExchange::pause(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (m_server.stopping_within(std::chrono::milliseconds(5))) return;
    // A client that gave up closes its end: stop waiting for nobody.
    pollfd peer{m_fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) > 0) {
      if ((peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
      char byte;
      if (::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
    }
  }
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back into
// m_port. The accept thread starts only after the port is known.
HttpTestServer::HttpTestServer(Handler handler) : m_handler(std::move(handler)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (m_listener < 0 ||
      ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 128) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (m_listener >= 0) ::close(m_listener);
    throw std::runtime_error("cannot listen on loopback");
  }
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { accept_loop(); });
}

// Order matters. The flag is set under the mutex and waiters are notified so paused handlers
// return, and shutdown wakes the blocked accept4. Only once the acceptor is joined can the worker
// list no longer grow, so it is swapped out and its threads are joined without holding the lock.
HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stopped.notify_all();
  ::shutdown(m_listener, SHUT_RDWR);
  m_acceptor.join();
  ::close(m_listener);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(m_mutex);
    workers.swap(m_workers);
  }
  for (auto& worker : workers) worker.join();
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<HttpRequest> HttpTestServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// The predicate makes a stop that came before the call return true at once, instead of waiting out
// the whole slice.
bool HttpTestServer::stopping_within(std::chrono::milliseconds slice) {
  std::unique_lock lock(m_mutex);
  return m_stopped.wait_for(lock, slice, [this] { return m_stopping; });
}

// The stopping check and the push into m_workers run under the same lock the destructor takes. A
// connection accepted during shutdown is therefore closed rather than given a worker the
// destructor would miss, and other accept failures are retried.
void HttpTestServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

// The request is recorded before the handler runs, so requests() sees it even while the handler is
// still pausing. A request that cannot be read is neither recorded nor handled. Shutting down the
// write side before close ends the client's read cleanly.
void HttpTestServer::serve(int fd) {
  if (auto request = read_request(fd)) {
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(*request);
    }
    HttpExchange exchange(fd, std::move(*request), *this);
    m_handler(exchange);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// A 10-byte file asked for with "Range: bytes=4-" gets a 206 carrying bytes 4 to 9 and
// "Content-Range: bytes 4-9/10", while "bytes=10-" gets a 416. Only the start of the range is
// read, and a start that from_chars cannot parse leaves from at 0, which gives a 206 of the whole
// file.
void serve_file(HttpExchange& exchange, const std::string& data, const Faults& faults) {
  const HttpRequest& request = exchange.request();
  const bool head = request.method == "HEAD";
  std::uint64_t from = 0;
  bool ranged = false;
  if (auto range = request.header("Range");
      range && faults.honour_range && range->starts_with("bytes=")) {
    std::string_view spec = std::string_view(*range).substr(6);
    std::from_chars(spec.data(), spec.data() + spec.size(), from);
    ranged = true;
  }
  // head_delay applies to every answer, the 416 included, before any byte is sent.
  exchange.pause(faults.head_delay);
  const std::string size = std::to_string(data.size());
  // With empty data every ranged request lands here, so the size - 1 in the ranged branch below
  // never wraps.
  if (ranged && from >= data.size()) {
    exchange.send(
        "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\nContent-Range: bytes */" +
        size + "\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string body = data;
  std::string head_text;
  // A claimed start overrides a real range: with claimed_start 100 and 10 bytes of data the header
  // says "bytes 100-109/10" while the whole file follows.
  if (faults.claimed_start) {
    head_text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                std::to_string(*faults.claimed_start) + "-" +
                std::to_string(*faults.claimed_start + data.size() - 1) + "/" + size + "\r\n";
  } else if (faults.partial_without_range) {
    head_text = "HTTP/1.1 206 Partial Content\r\n";
  } else if (ranged) {
    body = data.substr(from);
    head_text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                "-" + std::to_string(data.size() - 1) + "/" +
                (faults.star_total ? std::string("*") : size) + "\r\n";
  } else {
    head_text = "HTTP/1.1 200 OK\r\n";
  }
  // The folded line is inserted right after the status line, so it becomes the first header and
  // has no field before it to continue.
  if (faults.folded_first_line_on_get && !head) {
    // RFC 9112 §5.2: obsolete folding, with no field before it to continue.
    auto status_end = head_text.find("\r\n") + 2;
    head_text.insert(status_end, " X-Folded: yes\r\n");
  }
  head_text += "Connection: close\r\n";
  if (head ? faults.length_on_head : faults.length_on_get)
    head_text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head_text += "\r\n";
  // HEAD stops after the head, which carries the same headers a GET would.
  if (!exchange.send(head_text) || head) return;

  // cut_after and stall_after both cap the bytes sent, and the smaller one wins. For example, a
  // 10-byte body with cut_after 4 sends 4 bytes and returns, after which serve closes the
  // connection.
  std::size_t limit = body.size();
  if (faults.cut_after) limit = std::min(limit, *faults.cut_after);
  if (faults.stall_after) limit = std::min(limit, *faults.stall_after);
  std::string_view rest(body.data(), limit);
  while (!rest.empty()) {
    // With piece 3, a 7-byte body goes out as 3, 3 and 1 bytes, with a 15 ms pause between pieces
    // and none after the last.
    std::size_t piece = faults.piece > 0 ? std::min(faults.piece, rest.size()) : rest.size();
    if (!exchange.send(rest.substr(0, piece))) return;
    rest.remove_prefix(piece);
    if (faults.piece > 0 && !rest.empty()) exchange.pause(std::chrono::milliseconds(15));
  }
  // The stall keeps the connection open without sending anything until it ends, the server stops
  // or the client hangs up.
  if (faults.stall_after) exchange.pause(faults.stall);
}

}  // namespace orvanel::testing
