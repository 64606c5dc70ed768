// The updater against a hostile download server over a real loopback socket:
// the input is the server's answer to the HEAD probe and its answer to the
// GET, with or without a partial file on disk. Heads may be folded, cut short
// or carry any Content-Range; every call is answered exactly once.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "framework/invoke.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/isolated_network.h"
#include "fuzz/support/loopback_server.h"
#include "fuzz/support/temp_dir.h"
#include "updater/http_client.h"
#include "updater/updater.h"

namespace {

using namespace orvanel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server is made once and shared by all inputs, and each input replaces only its answer.
fuzz::LoopbackServer* g_server = nullptr;
fs::path g_root;

// Counts the answers a call gets and records whether the last one was a success, as atomics so the
// resolver may write them from any thread.
struct Answers {
  std::atomic<int> count{0};
  std::atomic<bool> ok{false};
};

// Builds a call as the bridge would, with a resolver that records into `answers` and a channel
// sink that drops every message sent to it.
framework::Invoke make_call(const std::string& command, framework::Json args,
                            std::shared_ptr<Answers> answers) {
  auto sink = std::make_shared<const framework::ChannelSink>([](std::uint32_t, std::string) {});
  framework::InvokeMessage message;
  message.body = std::move(args);
  framework::InvokeResolver resolver([answers](framework::InvokeResponse response) {
    answers->ok = !response.is_error();
    ++answers->count;
  });
  return framework::Invoke{command, std::move(message), resolver, nullptr,
                           framework::AppHandle{nullptr, nullptr, sink}};
}

// Uses the HTTP client directly: a HEAD, then a GET whose head callback counts how many heads it
// is given.
void probe_then_download(const std::string& url) {
  auto client = updater::HttpClient::create(3s);
  fuzz::check(client.ok(), "an HTTP client");
  auto head = client->head(url);
  if (head) fuzz::check(head->status >= 0 && head->status <= 999, "a status of three digits");
  int heads = 0;
  client->get(
      url, std::uint64_t{3},
      [&](const updater::ResponseHead&) {
        ++heads;
        return true;
      },
      [](std::span<const char>) { return true; });
  // However many heads the fuzzed answer holds, the head callback may fire at most once for one
  // GET.
  fuzz::check(heads <= 1, "one final head per answer");
}

}  // namespace

// The namespace has to come before the server, since the server's thread must not exist while the
// process unshares its network.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::isolate_network();
  g_server = new fuzz::LoopbackServer();
  g_root = fuzz::make_temp_dir("updater");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order of the Consume calls decides how the input bytes are split, so reordering them
  // changes the meaning of every saved input.
  FuzzedDataProvider input(data, size);
  const bool has_partial = input.ConsumeBool();
  const std::string partial_bytes = input.ConsumeRandomLengthString(64);
  const bool has_destination = input.ConsumeBool();
  const std::string head_answer = input.ConsumeRandomLengthString(4096);
  const std::string get_answer = input.ConsumeRemainingBytesAsString();
  // The answers are copied into the lambda, which the server thread calls for each connection: a
  // HEAD request gets head_answer and every other request gets get_answer.
  g_server->set_answer([=](std::string_view request) {
    return request.starts_with("HEAD ") ? head_answer : get_answer;
  });
  const std::string url = g_server->url("/app.apk");

  probe_then_download(url);

  const fs::path destination = g_root / "app.apk";
  const fs::path partial = g_root / "app.apk.part";
  // Leftovers from the previous input are removed, so each run starts only from the files that
  // has_partial and has_destination choose.
  fs::remove(destination);
  fs::remove(partial);
  // The temporary stream writes the bytes and closes the file by the end of the statement.
  if (has_partial) std::ofstream(partial, std::ios::binary) << partial_bytes;
  if (has_destination) std::ofstream(destination, std::ios::binary) << "old";

  const updater::UpdaterOptions options{3s, 3s};
  const framework::Json args = {
      {"url", url}, {"destPath", destination.string()}, {"onEvent", "__CHANNEL__:7"}};
  auto inspected = std::make_shared<Answers>();
  framework::Invoke inspect = make_call("inspect_apk_download", args, inspected);
  // The command's result is answered through its resolver, as the command table does, so the count
  // must be exactly one.
  framework::answer(inspect.resolver, updater::inspect_apk_download(inspect, options));
  fuzz::check(inspected->count == 1, "an inspection is answered once");

  auto downloaded = std::make_shared<Answers>();
  framework::Invoke download = make_call("download_apk", args, downloaded);
  framework::answer(download.resolver, updater::download_apk(download, options));
  fuzz::check(downloaded->count == 1, "a download is answered once");
  if (downloaded->ok) fuzz::check(fs::exists(destination), "a finished download is in place");
  return 0;
}
