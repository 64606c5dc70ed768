// The HTTP plugin behind the real bridge routing, the real access check and
// the application's own permission tables, against a small HTTP/1.1 server
// of the test's own on loopback.
#include "framework/plugins/http_plugin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/bridge.h"
#include "framework/plugins/http_transfer.h"
#include "plugins/bridge_harness.h"
#include "support/call_recorder.h"

namespace orvanel::framework::plugins {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// A loopback HTTP/1.1 server: one thread per connection, one request per
// connection, routes chosen by path. Handlers that stall wait until the
// server stops or the client goes away.

struct Request {
  std::string method;
  std::string target;                                        // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // Returns the first header with this lower-case name, or an empty string when none is present,
  // so read_request treats a missing Content-Length as zero.
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return {};
  }
};

// Serves one request per connection, each on its own thread, so a stalled handler never blocks
// another; construction starts accepting at once and destruction stops and joins everything.
class TestServer {
 public:
  using Handler = std::function<void(const Request&, int fd, TestServer&)>;

  explicit TestServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, read back with getsockname, so tests running in
    // parallel do not collide.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The acceptor starts last, after m_port is set, since handlers may call port().
    m_acceptor = std::thread([this] { accept_loop(); });
  }

  // Order matters: m_stopping is set under the lock before shutdown, so a connection accepted
  // during teardown is closed instead of getting a worker, and stalled handlers wake through the
  // condition variable.
  ~TestServer() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_stopped.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    // Joined after shutdown has made the blocked accept4 fail, so accept_loop has returned.
    m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(m_mutex);
      // Workers are swapped out under the lock and joined without it, since a stalled worker needs
      // m_mutex to see m_stopping.
      workers.swap(m_workers);
    }
    for (auto& worker : workers) worker.join();
  }

  std::uint16_t port() const { return m_port; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

  // Blocks until the server stops, the client hangs up or `limit` passes.
  void stall(int fd, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(m_mutex);
        // Each slice waits up to 20 ms for m_stopping and releases the lock between slices so
        // other workers and the destructor can take it.
        if (m_stopped.wait_for(lock, 20ms, [&] { return m_stopping; })) return;
      }
      pollfd peer{fd, POLLIN, 0};
      if (::poll(&peer, 1, 0) > 0) {
        char byte;
        // MSG_PEEK leaves any unread bytes in place; only a recv of 0 or an error ends the stall.
        if (::recv(fd, &byte, 1, MSG_PEEK) <= 0) return;  // client closed
      }
    }
  }

  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so a
      // client that cancels mid-body cannot kill the test process.
      ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  static void respond(int fd, int status, const std::string& reason,
                      const std::vector<std::pair<std::string, std::string>>& headers,
                      const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    // Content-Length always matches the body, and Connection: close tells the client the socket is
    // not reused, matching one request per connection.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    send_all(fd, head + body);
  }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      // accept4 fails once the destructor shuts down the listener, which ends the loop.
      if (fd < 0) return;
      std::lock_guard lock(m_mutex);
      if (m_stopping) {
        ::close(fd);
        return;
      }
      // After the handler returns, SHUT_WR sends the end of stream before the close.
      m_workers.emplace_back([this, fd] {
        if (auto request = read_request(fd)) m_handler(*request, fd, *this);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
      });
    }
  }

  // Reads until the blank line ending the head, then reads the body up to Content-Length; returns
  // nothing if the peer closes first, and the worker then skips the handler.
  static std::optional<Request> read_request(int fd) {
    std::string data;
    char buffer[16384];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    request.method = first.substr(0, first.find(' '));
    // For "POST /echo?x=1 HTTP/1.1" the target is the text between the first and last spaces,
    // "/echo?x=1".
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
    while (position < head.size()) {
      std::size_t next = head.find("\r\n", position);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(position, next - position);
      // A line without a colon gives colon == npos, so the name and the value are both the whole
      // line.
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(name, value);
      position = next + 2;
    }
    // Bytes that arrived together with the head already belong to the body.
    request.body = data.substr(head_end + 4);
    std::size_t length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
    // A body longer than Content-Length is kept as received, not trimmed.
    while (request.body.size() < length) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
  }

  Handler m_handler;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_acceptor;
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};

constexpr std::size_t kBigBody = 10 * 1024 * 1024;

// A fixed function of the index, so both sides can check a body byte by byte; index 8 gives (248 +
// 1) % 251 = 249.
std::uint8_t pattern_byte(std::size_t index) {
  return static_cast<std::uint8_t>((index * 31 + index / 7) % 251);
}

void serve(const Request& request, int fd, TestServer& server) {
  // Routing ignores the query, so "/echo?from=redirect" reaches the echo route.
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path == "/echo") {
    Json headers = Json::object();
    // A repeated name keeps only its last value in the JSON object.
    for (const auto& [name, value] : request.headers) headers[name] = value;
    Json echo{{"method", request.method},
              {"target", request.target},
              {"headers", headers},
              {"body", request.body}};
    // X-Multi is sent twice so the test can see both values kept apart in the response head.
    TestServer::respond(fd, 200, "OK",
                        {{"Content-Type", "application/json"},
                         {"X-Reply", "pong"},
                         {"X-Multi", "a"},
                         {"X-Multi", "b"}},
                        echo.dump());
  } else if (path == "/bytes") {
    TestServer::respond(fd, 201, "Created", {}, request.body);
  } else if (path == "/big") {
    // This route writes its own head, without Connection: close, and streams 10 MiB in blocks of
    // at most 64 KiB, stopping quietly if the client goes away.
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n";
    if (!TestServer::send_all(fd, head)) return;
    std::string block;
    for (std::size_t offset = 0; offset < kBigBody; offset += block.size()) {
      block.resize(std::min<std::size_t>(65536, kBigBody - offset));
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(pattern_byte(offset + i));
      if (!TestServer::send_all(fd, block)) return;
    }
  } else if (path == "/stall-body") {
    // Promises 100000 bytes but sends 1000, then holds the connection open so the client waits for
    // the rest.
    TestServer::send_all(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    server.stall(fd);
  } else if (path == "/silent") {
    // Reads the request and never answers.
    server.stall(fd);
  } else if (path == "/redirect-in") {
    TestServer::respond(fd, 302, "Found", {{"Location", "/echo?from=redirect"}}, "moved");
  } else if (path == "/redirect-out") {
    // A public address outside every plain-HTTP entry of the scope.
    TestServer::respond(fd, 302, "Found", {{"Location", "http://203.0.113.7/landing"}}, "");
  } else if (path == "/redirect-loop") {
    // Redirects to itself each time, so only the client's redirection limit ends the chain.
    TestServer::respond(fd, 302, "Found", {{"Location", "/redirect-loop"}}, "");
  } else if (path == "/see-other") {
    TestServer::respond(fd, 303, "See Other", {{"Location", "/echo"}}, "");
  } else if (path == "/to-localhost") {
    TestServer::respond(
        fd, 307, "Temporary Redirect",
        {{"Location", "http://localhost:" + std::to_string(server.port()) + "/echo"}}, "");
  } else {
    TestServer::respond(fd, 404, "Not Found", {}, "");
  }
}

// ---------------------------------------------------------------------------
// Calls go through a real bridge with the access check of the real tables.

class Harness : public testing::BridgeCalls {
 public:
  // Adds the HTTP plugin to the harness's bridge so every call reaches it through bridge routing.
  Harness() : BridgeCalls("http") { bridge().add_plugin(make_http_plugin()); }
};

using testing::error_of;
using testing::value_of;

// Reads the whole body; every chunk is checked to be non-empty and bounded.
std::vector<std::uint8_t> read_body(Harness& harness, std::uint32_t rid) {
  // An ok_json answer of null marks the end of the body; any other answer kind fails the test and
  // ends the loop so it cannot spin.
  std::vector<std::uint8_t> body;
  for (;;) {
    auto response = harness.call("fetch_read_body", Json{{"rid", rid}});
    if (response.kind == InvokeResponse::Kind::ok_json) {
      EXPECT_EQ(response.json_text, "null");
      return body;
    }
    EXPECT_EQ(response.kind, InvokeResponse::Kind::ok_byte_array) << response.to_json_text();
    if (response.kind != InvokeResponse::Kind::ok_byte_array) return body;
    EXPECT_FALSE(response.bytes.empty());
    EXPECT_LE(response.bytes.size(), http::kMaxChunk);
    body.insert(body.end(), response.bytes.begin(), response.bytes.end());
  }
}

struct Exchange {
  Json head;
  std::string body;
};

// fetch registers the request and returns its id, and fetch_send sends it and returns the head,
// whose own rid names the body stream for read_body; a head that is not an object yields an empty
// Exchange.
Exchange fetch_all(Harness& harness, Json request) {
  auto rid = value_of(harness.call("fetch", std::move(request)));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  if (!head.is_object()) return {};
  auto body = read_body(harness, head["rid"].get<std::uint32_t>());
  return {head, std::string(body.begin(), body.end())};
}

// Head headers are [name, value] pairs; names are compared in lower case and every matching value
// is kept, in order.
std::vector<std::string> header_values(const Json& head, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& pair : head["headers"]) {
    std::string key = pair[0].get<std::string>();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) values.push_back(pair[1].get<std::string>());
  }
  return values;
}

// ---------------------------------------------------------------------------

TEST(HttpScope, DecidesTheUrlBeforeAnyConnection) {
  struct Case {
    std::string url;
    bool admitted;
  };
  // None of these is contacted: "fetch" only registers the request.
  const std::vector<Case> cases = {
      {"https://example.com/api/v1/items?page=2", true},
      {"https://203.0.113.7:8443/", true},
      {"http://192.168.1.20:8080/status", true},
      {"http://172.40.0.1/", true},  // the entry takes every address beginning with 172.
      {"http://10.0.2.2:3000/", true},
      {"http://localhost:3000/", true},
      {"http://127.0.0.1:9/", true},
      {"http://203.0.113.7/", false},
      {"http://example.com/", false},
      {"http://192.169.1.1/", false},
      {"ftp://192.168.1.20/file", false},
      {"http://[::1]:8080/", false},
  };
  Harness harness;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    auto response = harness.call("fetch", Json{{"url", test.url}});
    if (test.admitted) {
      auto rid = value_of(response);
      ASSERT_TRUE(rid.is_number_unsigned());
      // Each admitted request is cancelled to drop its registration, which answers null.
      EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
    } else {
      // A refused URL is reported with the plugin's own message for exactly that URL.
      EXPECT_EQ(error_of(response), http::url_refused_text(test.url));
    }
  }
}

TEST(HttpFetch, HeadersTravelBothWays) {
  TestServer server(serve);
  Harness harness;
  // The method is given in lower case and a Host header names another host; the server side checks
  // both below.
  auto exchange =
      fetch_all(harness, Json{{"url", server.url("/echo")},
                              {"method", "post"},
                              {"headers", Json::array({Json::array({"X-Trace", "abc 123"}),
                                                       Json::array({"Content-Type", "text/plain"}),
                                                       Json::array({"Host", "evil.example"})})},
                              {"body", "hello"}});
  const Json& head = exchange.head;
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.url("/echo"));
  EXPECT_EQ(header_values(head, "x-reply"), std::vector<std::string>{"pong"});
  EXPECT_EQ(header_values(head, "x-multi"), (std::vector<std::string>{"a", "b"}));

  Json echo = Json::parse(exchange.body);
  // The lower-case method reaches the server as POST.
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["headers"]["x-trace"], "abc 123");
  EXPECT_EQ(echo["headers"]["content-type"], "text/plain");
  // The host connected to is the one the scope admitted.
  EXPECT_EQ(echo["headers"]["host"], "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(echo["body"], "hello");
}

TEST(HttpFetch, BodyFramingFollowsTheRequest) {
  TestServer server(serve);
  Harness harness;
  // No body: no body headers, whatever the method.
  Json echo = Json::parse(
      fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "DELETE"}}).body);
  EXPECT_EQ(echo["method"], "DELETE");
  EXPECT_FALSE(echo["headers"].contains("content-length"));
  EXPECT_FALSE(echo["headers"].contains("content-type"));
  // POST without body sends an empty one; a body gets no content type the page did not give.
  echo =
      Json::parse(fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "POST"}}).body);
  EXPECT_EQ(echo["headers"]["content-length"], "0");
  echo = Json::parse(
      fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "PATCH"}, {"body", "{}"}})
          .body);
  EXPECT_EQ(echo["method"], "PATCH");
  EXPECT_EQ(echo["body"], "{}");
  EXPECT_FALSE(echo["headers"].contains("content-type"));
}

TEST(HttpFetch, BinaryBodyInAFramedPayload) {
  TestServer server(serve);
  Harness harness;
  // 70000 bytes from pattern_byte, so the echoed reply can be compared byte for byte.
  std::vector<std::uint8_t> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = pattern_byte(i);
  std::string header = Json{{"url", server.url("/bytes")}, {"method", "PUT"}}.dump();
  // The frame is two zero bytes, the JSON header's length in the next two bytes with the high byte
  // first, the header, then the raw body; a 60-byte header gives the prefix 0, 0, 0, 60.
  std::vector<std::uint8_t> payload = {0, 0, static_cast<std::uint8_t>(header.size() >> 8),
                                       static_cast<std::uint8_t>(header.size() & 0xff)};
  payload.insert(payload.end(), header.begin(), header.end());
  payload.insert(payload.end(), data.begin(), data.end());

  auto rid = value_of(harness.call("fetch", payload));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  EXPECT_EQ(head["status"], 201);
  // The /bytes route echoes the body back, so the body read here must equal what was sent.
  EXPECT_EQ(read_body(harness, head["rid"].get<std::uint32_t>()), data);
}

TEST(HttpFetch, StreamsATenMegabyteBody) {
  TestServer server(serve);
  Harness harness;
  auto exchange = fetch_all(harness, Json{{"url", server.url("/big")}});
  // ASSERT stops here on a length mismatch, so the loop below never reads past the end.
  ASSERT_EQ(exchange.body.size(), kBigBody);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < kBigBody; ++i)
    if (static_cast<std::uint8_t>(exchange.body[i]) != pattern_byte(i)) ++mismatches;
  EXPECT_EQ(mismatches, 0u);
  // Once the end has been read, the response is gone.
  auto again = harness.call("fetch_read_body", Json{{"rid", exchange.head["rid"]}});
  EXPECT_EQ(error_of(again), "unknown response id " + exchange.head["rid"].dump());
}

TEST(HttpCancel, MidBodyAndMidRequest) {
  TestServer server(serve);
  Harness harness;

  // Mid-body: a reader waiting for bytes that never come is told of the cancel.
  auto rid = value_of(harness.call("fetch", Json{{"url", server.url("/stall-body")}}));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  // The head carries its own rid for the body, and the body calls take that one, not the request
  // id.
  const auto body_rid = head["rid"];
  std::size_t received = 0;
  // The 1000 bytes the server did send are drained first, so the next read must block.
  while (received < 1000) {
    auto chunk = harness.call("fetch_read_body", Json{{"rid", body_rid}});
    ASSERT_EQ(chunk.kind, InvokeResponse::Kind::ok_byte_array) << chunk.to_json_text();
    received += chunk.bytes.size();
  }
  auto waiting = harness.start("fetch_read_body", Json{{"rid", body_rid}});
  // The pause lets the started read reach its wait before the cancel arrives.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(harness.call("fetch_cancel_body", Json{{"rid", body_rid}}).json_text, "null");
  EXPECT_EQ(error_of(Harness::answer(*waiting)), http::kCancelledText);
  // After the cancel the body id is no longer known.
  EXPECT_EQ(error_of(harness.call("fetch_read_body", Json{{"rid", body_rid}})),
            "unknown response id " + body_rid.dump());

  // Mid-request: the pending send is told of the cancel.
  rid = value_of(harness.call("fetch", Json{{"url", server.url("/silent")}}));
  auto sending = harness.start("fetch_send", Json{{"rid", rid}});
  // The pause lets fetch_send connect and wait on the silent server first.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
  EXPECT_EQ(error_of(Harness::answer(*sending)), http::kCancelledText);
  // Cancelling again is harmless.
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
}

TEST(HttpTimeout, BoundsTheHeadAndEachWaitForTheBody) {
  TestServer server(serve);
  Harness harness;

  // A timeoutMs of 300 bounds the wait for the head; /silent never answers.
  auto rid =
      value_of(harness.call("fetch", Json{{"url", server.url("/silent")}, {"timeoutMs", 300}}));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})), http::kTimedOutText);
  // The 5 s bound checks that the timeout, not the server's own 20 s stall, ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  rid =
      value_of(harness.call("fetch", Json{{"url", server.url("/stall-body")}, {"timeoutMs", 300}}));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  std::string outcome;
  // The early reads return the 1000 bytes that were sent, and a later one waits for the rest and
  // times out; ten reads bound the loop if no error ever comes.
  for (int reads = 0; reads < 10 && outcome.empty(); ++reads) {
    auto chunk = harness.call("fetch_read_body", Json{{"rid", head["rid"]}});
    if (chunk.is_error()) outcome = error_of(chunk);
  }
  EXPECT_EQ(outcome, http::kTimedOutText);
}

TEST(HttpRedirect, FollowedInsideTheScopeRefusedOutside) {
  TestServer server(serve);
  Harness harness;

  auto inside = fetch_all(harness, Json{{"url", server.url("/redirect-in")}});
  EXPECT_EQ(inside.head["status"], 200);
  // The head's url is the final URL after the redirect, query included.
  EXPECT_EQ(inside.head["url"], server.url("/echo?from=redirect"));
  EXPECT_EQ(Json::parse(inside.body)["target"], "/echo?from=redirect");

  auto rid = value_of(harness.call("fetch", Json{{"url", server.url("/redirect-out")}}));
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})),
            http::redirect_refused_text("http://203.0.113.7/landing"));

  rid = value_of(
      harness.call("fetch", Json{{"url", server.url("/redirect-loop")}, {"maxRedirections", 3}}));
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})), http::kTooManyRedirectsText);

  // No redirects allowed: the redirect itself is the response.
  auto unfollowed =
      fetch_all(harness, Json{{"url", server.url("/redirect-in")}, {"maxRedirections", 0}});
  EXPECT_EQ(unfollowed.head["status"], 302);
  EXPECT_EQ(unfollowed.body, "moved");
}

TEST(HttpRedirect, RewritesMethodAndDropsCredentialsAcrossOrigins) {
  TestServer server(serve);
  Harness harness;

  auto see_other = fetch_all(
      harness, Json{{"url", server.url("/see-other")}, {"method", "POST"}, {"body", "form"}});
  Json echo = Json::parse(see_other.body);
  // A 303 turns the POST into a GET and drops the body.
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["body"], "");

  auto moved = fetch_all(
      harness, Json{{"url", server.url("/to-localhost")},
                    {"headers", Json{{"Authorization", "Bearer secret"}, {"X-Keep", "1"}}}});
  echo = Json::parse(moved.body);
  EXPECT_FALSE(echo["headers"].contains("authorization"));
  EXPECT_EQ(echo["headers"]["x-keep"], "1");
}

TEST(HttpArguments, RefusedBeforeAnythingIsRegistered) {
  Harness harness;
  const std::string url = "http://127.0.0.1:9/";
  EXPECT_EQ(error_of(harness.call("fetch", Json{{"url", url}, {"method", "TRACE"}})),
            "method TRACE is not allowed");
  // No method given means GET, which may not carry a body.
  EXPECT_EQ(error_of(harness.call("fetch", Json{{"url", url}, {"body", "x"}})),
            "a GET request cannot have a body");
  // A CR LF inside a header value is refused before anything is registered.
  EXPECT_NE(
      error_of(harness.call("fetch", Json{{"url", url}, {"headers", Json{{"X-A", "1\r\nX-B: 2"}}}}))
          .find("invalid value of header X-A"),
      std::string::npos);
  EXPECT_NE(error_of(harness.call("fetch", Json::object())).find("missing required key url"),
            std::string::npos);

  auto rid = value_of(harness.call("fetch", Json{{"url", url}}));
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", 999999}})),
            "unknown request id 999999");
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
  // A cancelled request is forgotten, so sending it afterwards fails as unknown.
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})),
            "unknown request id " + rid.dump());
}

}  // namespace
}  // namespace orvanel::framework::plugins
