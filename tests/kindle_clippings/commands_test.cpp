/*
 * Runs the Kindle clippings commands through their entry functions the way the bridge does.
 * make_call builds a call whose resolver stores the answer in the caller's optional, and run
 * answers that call with what the entry returned. One test checks the exact error texts for bad
 * `path` arguments. The other points HOME into a temporary tree, finds a clippings file, reads it
 * as bytes, and sees a file that the find did not report refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "framework/json.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/kindle_clippings.h"
#include "kindle_clippings/read.h"
#include "support/environment.h"
#include "temp_tree.h"

namespace orvanel::kindle_clippings {
namespace {

using framework::Invoke;
using framework::InvokeResponse;
using framework::Json;
using testing::TempTree;

// A call as the bridge would hand it over, answering into `response`.
Invoke make_call(std::string command, framework::InvokeBody body,
                 std::optional<InvokeResponse>& response) {
  framework::InvokeMessage message;
  message.window_label = "main";
  message.webview_label = "main";
  message.body = std::move(body);
  // The resolver keeps a reference to `response`, so the optional must outlive the call, and each
  // test keeps it on its own stack until after run returns.
  return Invoke{
      std::move(command),
      std::move(message),
      framework::InvokeResolver([&response](InvokeResponse r) { response = std::move(r); }),
      nullptr,
      {}};
}

// Runs a command entry and answers its call with what it returned, as the table does.
void run(framework::CommandResult (*entry)(Invoke&), Invoke call) {
  // The entry's result reaches the optional only through answer, so a test must read the optional
  // after run.
  framework::answer(call.resolver, entry(call));
}

TEST(KindleCommands, ArgumentErrorsOfRead) {
  // Every argument error starts with this prefix, which names the argument and the command, and
  // the whole message is compared.
  const std::string prefix = "invalid args `path` for command `read_kindle_clippings_file`: ";
  struct Case {
    const char* name;
    framework::InvokeBody body;
    std::string message;
  };
  // The cases are a missing key, a null, a number, and a bytes payload sent where a JSON object
  // was expected.
  const Case cases[] = {
      {"missing", Json::object(),
       prefix + "command read_kindle_clippings_file missing required key path"},
      {"null", Json{{"path", nullptr}}, prefix + "type must be string, but is null"},
      {"number", Json{{"path", 5}}, prefix + "type must be string, but is number"},
      {"bytes", std::vector<std::uint8_t>{'{', '}'},
       prefix + "command read_kindle_clippings_file expected a value for key path but the IPC "
                "call used a bytes payload"},
  };
  for (const auto& c : cases) {
    std::optional<InvokeResponse> response;
    run(read_kindle_clippings_file, make_call("read_kindle_clippings_file", c.body, response));
    ASSERT_TRUE(response.has_value()) << c.name;
    EXPECT_TRUE(response->is_error()) << c.name;
    // An error reply carries its message as a JSON string, so the expected text is converted the
    // same way before it is compared.
    EXPECT_EQ(response->json_text, framework::to_json_text(Json(c.message))) << c.name;
  }
}

// Through the command entries with the real HOME lookup: the reply of a find, a
// read of one of its paths as a byte array, and a refusal as a JSON string.
TEST(KindleCommands, FindThenReadThroughTheEntries) {
  TempTree tree;
  // HOME points into the tree, so the real HOME lookup searches the tree.
  orvanel::testing::ScopedEnvironment home("HOME", (tree / "home").native());
  const auto clip = tree.file(tree.kindle_app_dir() / "B0042/My Clippings.txt", "abc");
  // 1,700,000,000 s plus 123,456,789 ns is reported below as modified_ms 1'700'000'000'123, with
  // the nanoseconds cut down to whole milliseconds.
  TempTree::set_mtime(clip, 1'700'000'000, 123'456'789);
  // This file lies outside the Kindle app folder and is used below as the path that gets refused.
  tree.file("home/elsewhere/My Clippings.txt");

  std::optional<InvokeResponse> found;
  // The body {"ignored": 1} shows that the find accepts an unexpected key.
  run(find_kindle_clippings, make_call("find_kindle_clippings", Json{{"ignored", 1}}, found));
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->kind, InvokeResponse::Kind::ok_json);
  const Json entries = Json::parse(found->json_text);
  const Json* ours = nullptr;
  // The reply may list other entries too, so the test picks the one whose path is its own file.
  for (const Json& entry : entries)
    if (entry["path"] == clip.native()) ours = &entry;
  ASSERT_NE(ours, nullptr) << found->json_text;
  // file_size 3 is the length of "abc".
  EXPECT_EQ(ours->dump(), Json({{"path", clip.native()},
                                {"display_name", "B0042 / My Clippings.txt"},
                                {"source_kind", "directory"},
                                {"file_size", 3},
                                {"modified_ms", 1'700'000'000'123}})
                              .dump());

  std::optional<InvokeResponse> read;
  run(read_kindle_clippings_file,
      make_call("read_kindle_clippings_file", Json{{"path", clip.native()}}, read));
  ASSERT_TRUE(read.has_value());
  // A read answers with raw bytes rather than JSON text, and to_json_text writes those bytes as an
  // array of numbers.
  ASSERT_EQ(read->kind, InvokeResponse::Kind::ok_byte_array) << read->json_text;
  EXPECT_EQ(read->bytes, (std::vector<std::uint8_t>{97, 98, 99}));
  EXPECT_EQ(read->to_json_text(), "[97,98,99]");

  std::optional<InvokeResponse> refused;
  run(read_kindle_clippings_file,
      make_call("read_kindle_clippings_file",
                Json{{"path", (tree / "home/elsewhere/My Clippings.txt").native()}}, refused));
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->is_error());
  // A My Clippings.txt path that the automatic scan did not report is refused, and the message
  // says only scanned Kindle files may be read.
  EXPECT_EQ(refused->json_text, R"("只允许读取自动扫描到的 Kindle My Clippings.txt 文件")");
}

}  // namespace
}  // namespace orvanel::kindle_clippings
