// The HTTP plugin against a hostile server over a real loopback socket,
// through the bridge with the real permission tables: the input picks the
// method and redirect limit, the rest is the server's answer to every
// request. Each exchange is read to its end, so no request or response may
// stay open afterwards; a leak shows once the open-request limit is reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/async_runtime.h"
#include "framework/bridge.h"
#include "framework/plugins/http_plugin.h"
#include "fuzz/support/bridge_caller.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/isolated_network.h"
#include "fuzz/support/loopback_server.h"

namespace {

using namespace orvanel;
using framework::Json;

// Created once in LLVMFuzzerInitialize, shared by every run and never deleted.
fuzz::LoopbackServer* g_server = nullptr;
framework::Bridge* g_bridge = nullptr;

// Sends one plugin:http command as if from the main window on the application page, then waits for
// its answer.
framework::InvokeResponse call(const std::string& command, Json args) {
  framework::CallRequest request;
  request.command = "plugin:http|" + command;
  request.message.window_label = "main";
  request.message.webview_label = "main";
  request.message.url = "app://localhost/index.html";
  request.message.body = std::move(args);
  return fuzz::call_and_wait(*g_bridge, std::move(request));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::isolate_network();
  g_server = new fuzz::LoopbackServer();
  // The tables are static so that the capture-less access-check lambda below can use them for the
  // life of the process.
  static auto tables = context::build_permission_tables();
  auto runtime = std::make_shared<framework::AsyncRuntime>();
  g_bridge = new framework::Bridge(framework::AppHandle{nullptr, runtime, nullptr});
  g_bridge->set_access_check(
      [](const std::string& command, const framework::InvokeMessage& message) {
        // A refused check returns a default AccessDecision; a passed one carries true and the
        // checked result.
        auto checked = framework::acl::check_call(*tables, command, message);
        if (!checked) return framework::AccessDecision{};
        return framework::AccessDecision{true, *checked};
      });
  g_bridge->add_plugin(framework::plugins::make_http_plugin());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first input bytes pick the method and a redirect limit, each from 0 to 3. The remaining
  // bytes are the raw answer.
  FuzzedDataProvider input(data, size);
  static const char* const kMethods[] = {"GET", "HEAD", "DELETE", "OPTIONS"};
  const std::string method = kMethods[input.ConsumeIntegralInRange<int>(0, 3)];
  const int redirects = input.ConsumeIntegralInRange<int>(0, 3);
  const std::string answer = input.ConsumeRemainingBytesAsString();
  // The lambda holds its own copy of the answer and returns it whatever the request is.
  g_server->set_answer([answer](std::string_view) { return answer; });

  auto fetched = call("fetch", Json{{"url", g_server->url("/data")},
                                    {"method", method},
                                    {"timeoutMs", 3000},
                                    {"maxRedirections", redirects}});
  // Registering the fetch must succeed whatever the answer bytes are; the answer matters only from
  // fetch_send on.
  fuzz::check(!fetched.is_error(),
              "a loopback fetch is registered: " + fuzz::refusal_text(fetched));
  // The result of fetch is the request's resource id as JSON, which is passed back to fetch_send.
  const Json request_rid = Json::parse(fetched.json_text);

  auto sent = call("fetch_send", Json{{"rid", request_rid}});
  // A refused send ends the run without reading a body.
  if (sent.is_error()) return 0;
  const Json head = Json::parse(sent.json_text);
  fuzz::check(head.is_object() && head.contains("rid"), "a head names its response");
  for (const auto& pair : head.value("headers", Json::array()))
    fuzz::check(pair.size() == 2 && pair[0].is_string() && pair[1].is_string(),
                "headers are name-value pairs");

  // Body chunks come back as bytes. An error or a JSON answer ends the loop, which must happen
  // within 10000 reads.
  for (int reads = 0;; ++reads) {
    fuzz::check(reads < 10000, "a small body ends");
    auto chunk = call("fetch_read_body", Json{{"rid", head["rid"]}});
    if (chunk.is_error() || chunk.kind == framework::InvokeResponse::Kind::ok_json) break;
    fuzz::check(!chunk.bytes.empty(), "a chunk is never empty");
  }
  return 0;
}
