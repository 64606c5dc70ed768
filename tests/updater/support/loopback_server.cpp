/*
 * Runs a single-threaded HTTP/1.1 server on a loopback port chosen by the kernel. serve accepts
 * one connection at a time, reads the request head, records it and hands an Exchange to the test's
 * handler. The connection is closed after the handler returns. serve_file is a handler that serves
 * a byte string with optional faults. The accept loop and Exchange::pause share an atomic stop
 * flag. The destructor sets that flag, joins the thread, then closes the listening socket.
 */
#include "updater/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace orvanel::updater::testing {

namespace {

// Header names compare case-insensitively, ASCII only.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads until the blank line that ends the head; any body bytes are ignored. The method is the
// text before the first space, and the target is the text between the first and second spaces.
std::optional<HttpRequest> read_request(int fd) {
  std::string text;
  char buffer[4096];
  while (text.find("\r\n\r\n") == std::string::npos) {
    pollfd poll_fd{fd, POLLIN, 0};
    // Each wait for more data is capped at 5 s. A timeout or a closed connection gives nullopt,
    // and the request is dropped unhandled.
    if (::poll(&poll_fd, 1, 5000) <= 0) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  HttpRequest request;
  std::size_t line_end = text.find("\r\n");
  std::string_view line(text.data(), line_end);
  auto space = line.find(' ');
  auto second = line.find(' ', space + 1);
  request.method = std::string(line.substr(0, space));
  request.target = std::string(line.substr(space + 1, second - space - 1));
  std::size_t pos = line_end + 2;
  for (;;) {
    std::size_t end = text.find("\r\n", pos);
    // An empty line ends the headers.
    if (end == pos || end == std::string::npos) break;
    std::string_view header(text.data() + pos, end - pos);
    auto colon = header.find(':');
    // Only leading spaces are stripped from the value; trailing ones are kept.
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
    pos = end + 2;
  }
  return request;
}

}  // namespace

// Returns the first matching header, so for duplicates the earliest wins.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

bool Exchange::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The loop covers partial sends. MSG_NOSIGNAL makes a closed peer an error return instead of a
    // SIGPIPE.
    ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void Exchange::pause(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!m_stopping.load() && std::chrono::steady_clock::now() < until) {
    // A client that gave up closes its end: stop waiting for nobody.
    pollfd poll_fd{m_fd, POLLIN | POLLRDHUP, 0};
    // The 5 ms poll lets a stop request or a client hang-up end the wait early.
    if (::poll(&poll_fd, 1, 5) > 0) {
      char byte;
      // A peek that returns 0 means the client shut down its side in an orderly way.
      if ((poll_fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ||
          ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        return;
    }
  }
}

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listen_fd, 16) != 0 ||
      ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  m_port = ntohs(address.sin_port);
  // The thread starts only after the port is known, so url is valid as soon as construction
  // returns.
  m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // serve polls every 20 ms, so join waits about that long plus any running handler.
  m_stopping = true;
  m_thread.join();
  ::close(m_listen_fd);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<HttpRequest> LoopbackServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void LoopbackServer::serve() {
  while (!m_stopping.load()) {
    pollfd poll_fd{m_listen_fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, 20) <= 0) continue;
    int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The request is recorded before the handler runs, so requests() shows it even while the
    // handler is still sending or stalled.
    if (auto request = read_request(fd)) {
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(*request);
      }
      Exchange exchange(fd, std::move(*request), m_stopping);
      m_handler(exchange);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// Serves data as a file. The faults can ignore Range, claim a false range start, hide the total or
// the length, send slowly in pieces, cut the body short, or stall.
void serve_file(Exchange& exchange, const std::string& data, const Faults& faults) {
  const HttpRequest& request = exchange.request();
  const bool head = request.method == "HEAD";
  std::uint64_t from = 0;
  bool ranged = false;
  // Only the start of "bytes=N-..." is read; the end of the range is ignored. If no digits parse,
  // from stays 0 but the reply is still ranged.
  if (auto range = request.header("Range");
      range && faults.honour_range && range->starts_with("bytes=")) {
    std::string_view spec = std::string_view(*range).substr(6);
    std::from_chars(spec.data(), spec.data() + spec.size(), from);
    ranged = true;
  }
  exchange.pause(faults.head_delay);
  const std::string size = std::to_string(data.size());
  if (ranged && from >= data.size()) {
    exchange.send(
        "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\nContent-Range: bytes */" +
        size + "\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string body = data;
  std::string head_text;
  // Trace: 10 bytes of data with claimed_start 4 gives "bytes 4-13/10", followed by all 10 bytes.
  if (faults.claimed_start) {
    // Claims a range start of its choosing but sends the whole file.
    head_text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                std::to_string(*faults.claimed_start) + "-" +
                std::to_string(*faults.claimed_start + data.size() - 1) + "/" + size + "\r\n";
  } else if (ranged) {
    body = data.substr(from);
    head_text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                "-" + std::to_string(data.size() - 1) + "/" +
                (faults.star_total ? std::string("*") : size) + "\r\n";
  } else {
    head_text = "HTTP/1.1 200 OK\r\n";
  }
  head_text += "Connection: close\r\n";
  // Whether Content-Length is sent depends on the method, set separately for HEAD and GET.
  if (head ? faults.length_on_head : faults.length_on_get)
    head_text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head_text += "\r\n";
  // A HEAD request, or a failed header send, stops before the body.
  if (!exchange.send(head_text) || head) return;

  std::size_t limit = body.size();
  // Trace: a 1000-byte body with cut_after 300 sends 300 bytes, after which serve closes the
  // connection.
  if (faults.cut_after) limit = std::min(limit, *faults.cut_after);
  if (faults.stall_after) limit = std::min(limit, *faults.stall_after);
  std::string_view rest(body.data(), limit);
  while (!rest.empty()) {
    std::size_t piece = faults.piece > 0 ? std::min(faults.piece, rest.size()) : rest.size();
    if (!exchange.send(rest.substr(0, piece))) return;
    rest.remove_prefix(piece);
    // Between pieces the sender pauses 15 ms, so the client sees several reads.
    if (faults.piece > 0 && !rest.empty()) exchange.pause(std::chrono::milliseconds(15));
  }
  // A stall holds the connection open and silent for faults.stall before serve closes it.
  if (faults.stall_after) {
    exchange.pause(faults.stall);
    return;
  }
}

}  // namespace orvanel::updater::testing
