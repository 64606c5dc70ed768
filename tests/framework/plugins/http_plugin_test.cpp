// The HTTP plugin behind the real bridge routing, the real access check and
// the application's own permission tables, against the tests' own HTTP/1.1
// server on loopback.
#include "framework/plugins/http_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/bridge.h"
#include "framework/plugins/bridge_harness.h"
#include "framework/plugins/http_transfer.h"
#include "framework/resources.h"
#include "framework/text.h"
#include "support/call_recorder.h"
#include "support/http_test_server.h"

namespace orvanel::framework::plugins {
namespace {

using namespace std::chrono_literals;

using orvanel::testing::HttpExchange;
using orvanel::testing::HttpTestServer;

// Ten mebibytes, 10 * 1024 * 1024 = 10,485,760 bytes; "/big" streams it in 65536-byte blocks,
// which divide it exactly into 160 blocks.
constexpr std::size_t kBigBody = 10 * 1024 * 1024;

// Gives each position a byte that both the server and the test can recompute from the offset
// alone; because of "% 251" the result lies in 0..250, e.g. index 10 gives (310 + 1) % 251 = 60.
std::uint8_t pattern_byte(std::size_t index) {
  return static_cast<std::uint8_t>((index * 31 + index / 7) % 251);
}

// Handler for the loopback test server: each path yields one server behaviour that a test below
// relies on, and any other path gets a 404.
void serve(HttpExchange& exchange) {
  const auto& request = exchange.request();
  const std::string path = request.path();
  if (path == "/echo") {
    Json headers = Json::object();
    // Names are lowercased so tests can look them up whatever case the client sent; a repeated
    // name keeps only its last value, since the object key is overwritten.
    for (const auto& [name, value] : request.headers) headers[to_ascii_lower(name)] = value;
    // Reports what actually reached the server: the method, the target with its query, the headers
    // and the body.
    Json echo{{"method", request.method},
              {"target", request.target},
              {"headers", headers},
              {"body", request.body}};
    // Two "X-Multi" fields let the test check that a repeated response header arrives as two
    // entries in their order.
    exchange.respond(200, "OK",
                     {{"Content-Type", "application/json"},
                      {"X-Reply", "pong"},
                      {"X-Multi", "a"},
                      {"X-Multi", "b"}},
                     echo.dump());
  } else if (path == "/bytes") {
    // Sends the request body back unchanged, so binary data can make a round trip.
    exchange.respond(201, "Created", {}, request.body);
  } else if (path == "/big") {
    // The head is written by hand so the body can go out in blocks, never built as one 10 MiB
    // string.
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBigBody) + "\r\n\r\n";
    // A failed send means the client has gone, for example after a cancel, so the stream stops.
    if (!exchange.send(head)) return;
    std::string block;
    // After the first resize the offset moves by one block per pass; the "min" only shortens the
    // last block if kBigBody stops being a multiple of 65536.
    for (std::size_t offset = 0; offset < kBigBody; offset += block.size()) {
      block.resize(std::min<std::size_t>(65536, kBigBody - offset));
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(pattern_byte(offset + i));
      if (!exchange.send(block)) return;
    }
  } else if (path == "/stall-body") {
    // Promises 100000 bytes but sends only 1000 and then holds the connection, so a reader gets
    // those 1000 bytes and its next read waits.
    exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    // The pause outlasts every wait in the tests, so only a cancel or a timeout ends a read of
    // this body.
    exchange.pause(20s);
  } else if (path == "/silent") {
    // Never answers, so "fetch_send" waits until it is cancelled or times out.
    exchange.pause(20s);
  } else if (path == "/redirect-in") {
    // A relative Location with a query; the test expects the final URL and the server's target
    // both to carry "?from=redirect".
    exchange.respond(302, "Found", {{"Location", "/echo?from=redirect"}}, "moved");
  } else if (path == "/redirect-out") {
    // A public address outside every plain-HTTP entry of the scope.
    exchange.respond(302, "Found", {{"Location", "http://203.0.113.7/landing"}}, "");
  } else if (path == "/redirect-loop") {
    // Points at itself, so only the "maxRedirections" limit ends the chain.
    exchange.respond(302, "Found", {{"Location", "/redirect-loop"}}, "");
  } else if (path == "/see-other") {
    // The test expects this 303 to turn a POST into a GET without a body.
    exchange.respond(303, "See Other", {{"Location", "/echo"}}, "");
  } else if (path == "/to-localhost") {
    exchange.respond(
        307, "Temporary Redirect",
        {{"Location", "http://localhost:" + std::to_string(exchange.server_port()) + "/echo"}}, "");
  } else if (path == "/blank-line-in-head") {
    // A line holding only a space sits between two fields; the test expects it to fold into
    // "X-Before" rather than end the head, so "X-After" still counts.
    exchange.send(
        "HTTP/1.1 200 OK\r\nX-Before: 1\r\n \r\nX-After: 2\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\nok");
  } else if (path == "/folded") {
    // A continuation line that starts with a tab; the test expects the value "one two".
    exchange.send(
        "HTTP/1.1 200 OK\r\nX-Long: one\r\n\t two\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\nok");
  } else if (path == "/folded-first") {
    // The first header line starts with whitespace, so there is no field to fold into; the test
    // expects "fetch_send" to fail.
    exchange.send(
        "HTTP/1.1 200 OK\r\n X-Folded: yes\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\nok");
  } else {
    // Any path not handled above gets a 404 with an empty body.
    exchange.respond(404, "Not Found", {}, "");
  }
}

// ---------------------------------------------------------------------------
// Calls go through a real bridge with the access check of the real tables.

class Harness : public testing::BridgeCalls {
 public:
  // Every call goes through the bridge of BridgeCalls, with the plugin from make_http_plugin
  // added.
  Harness() : BridgeCalls("http") { bridge().add_plugin(make_http_plugin()); }
};

using testing::error_of;
using testing::value_of;

// Reads the whole body; every chunk is checked to be non-empty and bounded.
std::vector<std::uint8_t> read_body(Harness& harness, std::uint32_t rid) {
  // Chunks are appended in arrival order.
  std::vector<std::uint8_t> body;
  for (;;) {
    auto response = harness.call("fetch_read_body", Json{{"rid", rid}});
    // A JSON answer marks the end of the body and must be null.
    if (response.kind == InvokeResponse::Kind::ok_json) {
      EXPECT_EQ(response.json_text, "null");
      return body;
    }
    EXPECT_EQ(response.kind, InvokeResponse::Kind::ok_byte_array) << response.to_json_text();
    // Without this return, an error answer would keep the loop calling forever.
    if (response.kind != InvokeResponse::Kind::ok_byte_array) return body;
    EXPECT_FALSE(response.bytes.empty());
    // No single chunk may exceed http::kMaxChunk.
    EXPECT_LE(response.bytes.size(), http::kMaxChunk);
    body.insert(body.end(), response.bytes.begin(), response.bytes.end());
  }
}

// The head object returned by "fetch_send", with the whole body as text.
struct Exchange {
  Json head;
  std::string body;
};

// Runs the calls in their required order: "fetch" registers the request and gives a request id,
// "fetch_send" answers with the head and a separate response id, and the body is read with that
// response id.
Exchange fetch_all(Harness& harness, Json request) {
  auto rid = value_of(harness.call("fetch", std::move(request)));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  // A failed send gives no head object, so an empty Exchange comes back and the caller's own
  // checks fail.
  if (!head.is_object()) return {};
  auto body = read_body(harness, head["rid"].get<std::uint32_t>());
  return {head, std::string(body.begin(), body.end())};
}

// The head's "headers" is an array of [name, value] pairs; names are matched ignoring ASCII case,
// and order and duplicates are kept, e.g. "x-multi" gives {"a", "b"}.
std::vector<std::string> header_values(const Json& head, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& pair : head["headers"]) {
    if (equals_ignoring_ascii_case(pair[0].get<std::string>(), name))
      values.push_back(pair[1].get<std::string>());
  }
  return values;
}

// ---------------------------------------------------------------------------

TEST(HttpScope, DecidesTheUrlBeforeAnyConnection) {
  struct Case {
    std::string url;
    // Whether "fetch" should hand back a request id rather than the refusal text.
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
      // A Unicode host is decided on its ASCII form over HTTPS; plain HTTP
      // admits only the names and addresses of its entries as written.
      {"https://bücher.example/", true},
      {"https://１０.０.０.１/", true},
      {"http://bücher.example/", false},
      {"http://１０.０.０.１/", false},
  };
  // Each URL is only registered, never sent.
  Harness harness;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    auto response = harness.call("fetch", Json{{"url", test.url}});
    if (test.admitted) {
      auto rid = value_of(response);
      ASSERT_TRUE(rid.is_number_unsigned());
      // Cancelling frees each admitted id so the open requests do not pile up across cases.
      EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
    } else {
      // The refusal text is built from the URL exactly as the page gave it.
      EXPECT_EQ(error_of(response), http::url_refused_text(test.url));
    }
  }
}

TEST(HttpFetch, HeadersTravelBothWays) {
  HttpTestServer server(serve);
  Harness harness;
  // Request headers are given as an array of pairs, the method in lower case, and a Host header
  // the page sets itself.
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
  // The head reports the URL that finally answered.
  EXPECT_EQ(head["url"], server.url("/echo"));
  EXPECT_EQ(header_values(head, "x-reply"), std::vector<std::string>{"pong"});
  // Both values of the repeated header come back, in the order sent.
  EXPECT_EQ(header_values(head, "x-multi"), (std::vector<std::string>{"a", "b"}));

  Json echo = Json::parse(exchange.body);
  // The method sent as "post" reaches the server upper-cased.
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["headers"]["x-trace"], "abc 123");
  EXPECT_EQ(echo["headers"]["content-type"], "text/plain");
  // The host connected to is the one the scope admitted.
  EXPECT_EQ(echo["headers"]["host"], "127.0.0.1:" + std::to_string(server.port()));
  // The string body arrives as sent.
  EXPECT_EQ(echo["body"], "hello");
}

TEST(HttpHead, EndsOnlyAtTheEmptyLineAndIsPublishedOnce) {
  HttpTestServer server(serve);
  Harness harness;
  // More answers than may be open at once: none leaves an id behind.
  Exchange last;
  // Run in sequence; if any finished exchange kept its request or response id open, the limit
  // kMaxOpenRequests would stop a later fetch.
  for (std::size_t i = 0; i < kMaxOpenRequests + 44; ++i) {
    last = fetch_all(harness, Json{{"url", server.url("/blank-line-in-head")}});
    ASSERT_EQ(last.head["status"], 200) << "answer " << i;
    ASSERT_EQ(last.body, "ok") << "answer " << i;
  }
  // A line of whitespace folds into the field before it.
  EXPECT_EQ(header_values(last.head, "x-before"), std::vector<std::string>{"1"});
  EXPECT_EQ(header_values(last.head, "x-after"), std::vector<std::string>{"2"});

  auto folded = fetch_all(harness, Json{{"url", server.url("/folded")}});
  // The continuation is joined to the value before it with a single space.
  EXPECT_EQ(header_values(folded.head, "x-long"), std::vector<std::string>{"one two"});
  EXPECT_EQ(folded.body, "ok");

  auto rid = value_of(harness.call("fetch", Json{{"url", server.url("/folded-first")}}));
  // The request is admitted; only reading this head fails.
  const std::string refused = error_of(harness.call("fetch_send", Json{{"rid", rid}}));
  EXPECT_TRUE(refused.starts_with("request failed: ")) << refused;
}

TEST(HttpFetch, BodyFramingFollowsTheRequest) {
  HttpTestServer server(serve);
  Harness harness;
  // No body: no body headers, whatever the method.
  Json echo = Json::parse(
      fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "DELETE"}}).body);
  EXPECT_EQ(echo["method"], "DELETE");
  // Without a body no Content-Length is sent, even for DELETE.
  EXPECT_FALSE(echo["headers"].contains("content-length"));
  EXPECT_FALSE(echo["headers"].contains("content-type"));
  // POST without body sends an empty one; a body gets no content type the page did not give.
  echo =
      Json::parse(fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "POST"}}).body);
  // A POST with no body still states an empty body.
  EXPECT_EQ(echo["headers"]["content-length"], "0");
  echo = Json::parse(
      fetch_all(harness, Json{{"url", server.url("/echo")}, {"method", "PATCH"}, {"body", "{}"}})
          .body);
  EXPECT_EQ(echo["method"], "PATCH");
  EXPECT_EQ(echo["body"], "{}");
  // The page gave no Content-Type, so none is added for the "{}" body.
  EXPECT_FALSE(echo["headers"].contains("content-type"));
}

TEST(HttpFetch, BinaryBodyInAFramedPayload) {
  HttpTestServer server(serve);
  Harness harness;
  // 70000 bytes is more than a 16-bit length could hold.
  std::vector<std::uint8_t> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = pattern_byte(i);
  std::string header = Json{{"url", server.url("/bytes")}, {"method", "PUT"}}.dump();
  // Four-byte prefix whose last two bytes hold the JSON length high byte first, e.g. 60 bytes of
  // JSON gives {0, 0, 0, 60}; the JSON follows, then the raw body.
  std::vector<std::uint8_t> payload = {0, 0, static_cast<std::uint8_t>(header.size() >> 8),
                                       static_cast<std::uint8_t>(header.size() & 0xff)};
  payload.insert(payload.end(), header.begin(), header.end());
  payload.insert(payload.end(), data.begin(), data.end());

  // "fetch" is called with raw bytes here, not a JSON object.
  auto rid = value_of(harness.call("fetch", payload));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  EXPECT_EQ(head["status"], 201);
  // "/bytes" echoes the body, so every byte must come back unchanged.
  EXPECT_EQ(read_body(harness, head["rid"].get<std::uint32_t>()), data);
}

TEST(HttpFetch, StreamsATenMegabyteBody) {
  HttpTestServer server(serve);
  Harness harness;
  auto exchange = fetch_all(harness, Json{{"url", server.url("/big")}});
  // The size is asserted first so the loop below cannot index past the end.
  ASSERT_EQ(exchange.body.size(), kBigBody);
  // Counting mismatches gives one failure instead of one per wrong byte.
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < kBigBody; ++i)
    if (static_cast<std::uint8_t>(exchange.body[i]) != pattern_byte(i)) ++mismatches;
  EXPECT_EQ(mismatches, 0u);
  // Once the end has been read, the response is gone.
  auto again = harness.call("fetch_read_body", Json{{"rid", exchange.head["rid"]}});
  // Reading to the end removed the response id.
  EXPECT_EQ(error_of(again), "unknown response id " + exchange.head["rid"].dump());
}

TEST(HttpCancel, MidBodyAndMidRequest) {
  HttpTestServer server(serve);
  Harness harness;

  // Mid-body: a reader waiting for bytes that never come is told of the cancel.
  auto rid = value_of(harness.call("fetch", Json{{"url", server.url("/stall-body")}}));
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  const auto body_rid = head["rid"];
  std::size_t received = 0;
  // Drain the 1000 bytes the server did send, so the next read has to wait.
  while (received < 1000) {
    auto chunk = harness.call("fetch_read_body", Json{{"rid", body_rid}});
    ASSERT_EQ(chunk.kind, InvokeResponse::Kind::ok_byte_array) << chunk.to_json_text();
    received += chunk.bytes.size();
  }
  // "start" returns before any answer, and the 50 ms sleep lets the read begin waiting before the
  // cancel.
  auto waiting = harness.start("fetch_read_body", Json{{"rid", body_rid}});
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(harness.call("fetch_cancel_body", Json{{"rid", body_rid}}).json_text, "null");
  EXPECT_EQ(error_of(Harness::answer(*waiting)), http::kCancelledText);
  // The cancel also removed the response id.
  EXPECT_EQ(error_of(harness.call("fetch_read_body", Json{{"rid", body_rid}})),
            "unknown response id " + body_rid.dump());

  // Mid-request: the pending send is told of the cancel.
  rid = value_of(harness.call("fetch", Json{{"url", server.url("/silent")}}));
  // The send waits on the silent server; the sleep lets it get under way.
  auto sending = harness.start("fetch_send", Json{{"rid", rid}});
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
  EXPECT_EQ(error_of(Harness::answer(*sending)), http::kCancelledText);
  // Cancelling again is harmless.
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
}

// A read that waits for bytes that never come ends with the cancel text
// whichever way its response goes away; nothing else ends it.
TEST(HttpCancel, AWaitingReadEndsWhenItsResponseGoes) {
  HttpTestServer server(serve);
  Harness harness;
  // Adds the resources plugin, so the generic close can reach the http response.
  harness.bridge().add_plugin(make_resources_plugin(harness.bridge()));
  // Document id stamped on every call made with "start", so releasing it ends them.
  constexpr DocumentId kPage = 7;

  struct Case {
    const char* name;
    // Receives the request id and the response id; each case ends the response a different way.
    std::function<void(const Json& request_rid, const Json& response_rid)> end;
  };
  const std::vector<Case> cases = {
      {"fetch_cancel_body",
       [&](const Json&, const Json& response) {
         EXPECT_EQ(harness.call("fetch_cancel_body", Json{{"rid", response}}).json_text, "null");
       }},
      {"fetch_cancel of its request",
       [&](const Json& request, const Json&) {
         EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", request}}).json_text, "null");
       }},
      {"resources close",
       [&](const Json&, const Json& response) {
         // The recorder is shared with the callback, so it outlives this lambda.
         auto closed = std::make_shared<testing::CallRecorder>();
         InvokeMessage message;
         message.window_label = message.webview_label = "main";
         message.body = Json{{"rid", response}};
         // Dispatched without a document; close is given the response id.
         harness.bridge().dispatch(
             CallRequest{"plugin:resources|close", std::move(message)},
             [closed](InvokeResponse r) { closed->resolver().respond(std::move(r)); });
         EXPECT_EQ(Harness::answer(*closed).json_text, "null");
       }},
      {"its document goes away",
       [&](const Json&, const Json&) { harness.bridge().release_document(kPage); }},
  };
  // Calls of the page kPage; the recorders outlive every late answer.
  std::vector<std::shared_ptr<testing::CallRecorder>> recorders;
  // Dispatches a call as page kPage and returns its recorder at once; Harness::answer waits for
  // the reply.
  auto start = [&](const std::string& command, Json body) {
    auto recorder = std::make_shared<testing::CallRecorder>();
    recorders.push_back(recorder);
    InvokeMessage message;
    message.window_label = message.webview_label = "main";
    message.document = kPage;
    message.body = std::move(body);
    harness.bridge().dispatch(
        CallRequest{"plugin:http|" + command, std::move(message)},
        [recorder](InvokeResponse r) { recorder->resolver().respond(std::move(r)); });
    return recorder;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs on a fresh request and response.
    auto request =
        value_of(Harness::answer(*start("fetch", Json{{"url", server.url("/stall-body")}})));
    auto head = value_of(Harness::answer(*start("fetch_send", Json{{"rid", request}})));
    const Json response = head["rid"];
    std::size_t received = 0;
    while (received < 1000) {
      auto chunk = Harness::answer(*start("fetch_read_body", Json{{"rid", response}}));
      ASSERT_EQ(chunk.kind, InvokeResponse::Kind::ok_byte_array) << chunk.to_json_text();
      received += chunk.bytes.size();
    }
    auto waiting = start("fetch_read_body", Json{{"rid", response}});
    std::this_thread::sleep_for(50ms);
    // Confirms the read is really waiting before it is ended.
    EXPECT_TRUE(waiting->responses().empty()) << "the read did not wait";
    c.end(request, response);
    EXPECT_EQ(error_of(Harness::answer(*waiting, 5)), http::kCancelledText);
    // However it ended, the response id is gone afterwards.
    EXPECT_EQ(error_of(harness.call("fetch_read_body", Json{{"rid", response}})),
              "unknown response id " + response.dump());
  }
}

// Sends and reads hold a worker only while they wait, never for a whole
// transfer: far more requests than workers all finish, with every read
// sent at once.
TEST(HttpPool, MoreRequestsThanWorkersAllFinish) {
  HttpTestServer server(serve);
  // The bridge is built here by hand, not through Harness, so it runs on a runtime with limits set
  // by this test.
  auto runtime = std::make_shared<AsyncRuntime>(AsyncRuntime::Limits{1, 3, 1000, 10s});
  Bridge bridge(AppHandle{nullptr, runtime, nullptr});
  // Built once; as a static the lambda can use it without capturing it.
  static const auto tables = context::build_permission_tables();
  bridge.set_access_check([](const std::string& command, const InvokeMessage& message) {
    auto checked = acl::check_call(*tables, command, message);
    // An allowed call carries check_call's result; otherwise a default AccessDecision is returned.
    return checked ? AccessDecision{true, *checked} : AccessDecision{};
  });
  bridge.add_plugin(make_http_plugin());
  std::vector<std::shared_ptr<testing::CallRecorder>> recorders;  // outlive every answer
  auto start = [&](const std::string& command, Json body) {
    auto recorder = std::make_shared<testing::CallRecorder>();
    recorders.push_back(recorder);
    InvokeMessage message;
    message.window_label = message.webview_label = "main";
    message.body = std::move(body);
    bridge.dispatch(CallRequest{"plugin:http|" + command, std::move(message)},
                    [recorder](InvokeResponse r) { recorder->resolver().respond(std::move(r)); });
    return recorder;
  };

  // Each request posts its own index as the body, so mixed-up responses would show.
  constexpr int kRequests = 12;
  std::vector<std::shared_ptr<testing::CallRecorder>> sends;
  for (int i = 0; i < kRequests; ++i) {
    auto rid = value_of(Harness::answer(*start(
        "fetch",
        Json{{"url", server.url("/echo")}, {"method", "POST"}, {"body", std::to_string(i)}})));
    // Every send is started before any answer is awaited.
    sends.push_back(start("fetch_send", Json{{"rid", rid}}));
  }
  std::vector<Json> responses;
  // Waits for each head in turn and keeps its response id.
  for (auto& send : sends) responses.push_back(value_of(Harness::answer(*send))["rid"]);

  std::vector<std::string> bodies(kRequests);
  std::vector<bool> ended(kRequests, false);
  // Each round starts a read for every unfinished response at once and then waits for all of them;
  // at most 50 rounds.
  for (int round = 0; round < 50 && std::count(ended.begin(), ended.end(), false) > 0; ++round) {
    std::vector<std::pair<int, std::shared_ptr<testing::CallRecorder>>> reads;
    for (int i = 0; i < kRequests; ++i)
      if (!ended[i]) reads.emplace_back(i, start("fetch_read_body", Json{{"rid", responses[i]}}));
    for (auto& [i, read] : reads) {
      auto chunk = Harness::answer(*read);
      ASSERT_FALSE(chunk.is_error()) << chunk.to_json_text();
      // A JSON answer ends that response; any other kind carries bytes.
      if (chunk.kind == InvokeResponse::Kind::ok_json)
        ended[i] = true;
      else
        bodies[i].append(chunk.bytes.begin(), chunk.bytes.end());
    }
  }
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(ended[i]) << i;
    // Each echoed body must be the index it was sent with.
    EXPECT_EQ(Json::parse(bodies[i])["body"], std::to_string(i));
  }
}

TEST(HttpTimeout, BoundsTheHeadAndEachWaitForTheBody) {
  HttpTestServer server(serve);
  Harness harness;

  // The silent server never answers, so after 300 ms the send must fail with the timeout text.
  auto rid =
      value_of(harness.call("fetch", Json{{"url", server.url("/silent")}, {"timeoutMs", 300}}));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})), http::kTimedOutText);
  // Well under the server's 20 s pause, so the timeout ended the send, not the server.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  rid =
      value_of(harness.call("fetch", Json{{"url", server.url("/stall-body")}, {"timeoutMs", 300}}));
  // The head arrives in time; only the body stalls.
  auto head = value_of(harness.call("fetch_send", Json{{"rid", rid}}));
  std::string outcome;
  // The first reads get the 1000 bytes; a later read waits and must time out; at most 10 reads,
  // stopping at the first error.
  for (int reads = 0; reads < 10 && outcome.empty(); ++reads) {
    auto chunk = harness.call("fetch_read_body", Json{{"rid", head["rid"]}});
    if (chunk.is_error()) outcome = error_of(chunk);
  }
  EXPECT_EQ(outcome, http::kTimedOutText);
}

TEST(HttpRedirect, FollowedInsideTheScopeRefusedOutside) {
  HttpTestServer server(serve);
  Harness harness;

  auto inside = fetch_all(harness, Json{{"url", server.url("/redirect-in")}});
  EXPECT_EQ(inside.head["status"], 200);
  // The final URL keeps the query of the relative Location.
  EXPECT_EQ(inside.head["url"], server.url("/echo?from=redirect"));
  EXPECT_EQ(Json::parse(inside.body)["target"], "/echo?from=redirect");

  auto rid = value_of(harness.call("fetch", Json{{"url", server.url("/redirect-out")}}));
  // Refused when the redirect arrives, with the refusal naming the target.
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})),
            http::redirect_refused_text("http://203.0.113.7/landing"));

  rid = value_of(
      harness.call("fetch", Json{{"url", server.url("/redirect-loop")}, {"maxRedirections", 3}}));
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})), http::kTooManyRedirectsText);

  // No redirects allowed: the redirect itself is the response.
  auto unfollowed =
      fetch_all(harness, Json{{"url", server.url("/redirect-in")}, {"maxRedirections", 0}});
  // With the limit 0 the 302 and its body "moved" are returned as they are.
  EXPECT_EQ(unfollowed.head["status"], 302);
  EXPECT_EQ(unfollowed.body, "moved");
}

TEST(HttpRedirect, RewritesMethodAndDropsCredentialsAcrossOrigins) {
  HttpTestServer server(serve);
  Harness harness;

  auto see_other = fetch_all(
      harness, Json{{"url", server.url("/see-other")}, {"method", "POST"}, {"body", "form"}});
  Json echo = Json::parse(see_other.body);
  // The 303 turned the POST into a GET and dropped the body.
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["body"], "");

  auto moved = fetch_all(
      harness, Json{{"url", server.url("/to-localhost")},
                    {"headers", Json{{"Authorization", "Bearer secret"}, {"X-Keep", "1"}}}});
  echo = Json::parse(moved.body);
  // The origin changed, so Authorization was removed while the other header stayed.
  EXPECT_FALSE(echo["headers"].contains("authorization"));
  EXPECT_EQ(echo["headers"]["x-keep"], "1");
}

TEST(HttpArguments, RefusedBeforeAnythingIsRegistered) {
  Harness harness;
  const std::string url = "http://127.0.0.1:9/";
  // Each refusal comes from "fetch" itself, before any id is handed out.
  EXPECT_EQ(error_of(harness.call("fetch", Json{{"url", url}, {"method", "TRACE"}})),
            "method TRACE is not allowed");
  // The method defaults to GET, and a GET with a body is refused.
  EXPECT_EQ(error_of(harness.call("fetch", Json{{"url", url}, {"body", "x"}})),
            "a GET request cannot have a body");
  EXPECT_NE(
      error_of(harness.call("fetch", Json{{"url", url}, {"headers", Json{{"X-A", "1\r\nX-B: 2"}}}}))
          .find("invalid value of header X-A"),
      std::string::npos);
  EXPECT_NE(error_of(harness.call("fetch", Json::object())).find("missing required key url"),
            std::string::npos);

  auto rid = value_of(harness.call("fetch", Json{{"url", url}}));
  // An id never issued is reported as unknown.
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", 999999}})),
            "unknown request id 999999");
  EXPECT_EQ(harness.call("fetch_cancel", Json{{"rid", rid}}).json_text, "null");
  // After the cancel the id is gone, so it cannot be sent.
  EXPECT_EQ(error_of(harness.call("fetch_send", Json{{"rid", rid}})),
            "unknown request id " + rid.dump());
}

}  // namespace
}  // namespace orvanel::framework::plugins
