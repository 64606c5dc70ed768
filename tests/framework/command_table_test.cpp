// Command tables: look-up, the thread a handler runs on, and how its result
// becomes the page's answer.
#include "framework/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/call_recorder.h"

namespace orvanel::framework {
namespace {

using testing::CallRecorder;

// Hands back the request body as the result; std::get throws std::bad_variant_access if the body
// holds something other than Json.
CommandResult echo(Invoke& call) { return std::get<Json>(call.message.body); }

TEST(CommandTable, FindsEveryNameAndNothingElse) {
  // The single-letter "a" and the names that share a prefix with another entry check that look-up
  // matches whole names only.
  CommandTable table{{"tts_stop", RunsOn::main, echo},
                     {"tts_speak", RunsOn::pool, echo},
                     {"sentry_status", RunsOn::main, echo},
                     {"sentry_enable", RunsOn::main, echo},
                     {"a", RunsOn::main, echo}};
  for (const char* name : {"tts_stop", "tts_speak", "sentry_status", "sentry_enable", "a"}) {
    const Command* found = table.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->name, name);
  }
  EXPECT_EQ(table.find("tts_speak")->runs_on, RunsOn::pool);
  // These are near misses: empty, a cut prefix, one extra letter, one wrong letter and a change of
  // case. Each must miss, so look-up is exact and case-sensitive.
  for (const char* name : {"", "b", "tts_sto", "tts_stopx", "sentry_statuz", "TTS_STOP"})
    EXPECT_EQ(table.find(name), nullptr) << name;

  CallRecorder recorder;
  // For an unknown name, run reports false through its return value.
  EXPECT_FALSE(table.run("nothing", recorder.call("nothing")));
}

TEST(CommandTable, ResultsBecomeAnswersOfTheirKind) {
  CommandTable table{
      {"value", RunsOn::main,
       [](Invoke&) -> CommandResult {
         return Json{{"a", 1}};
       }},
      {"flag", RunsOn::main, [](Invoke&) -> CommandResult { return true; }},
      {"bytes", RunsOn::main,
       [](Invoke&) -> CommandResult {
         return Reply::byte_array({0, 255});
       }},
      {"text", RunsOn::main,
       [](Invoke&) -> CommandResult {
         // This number is larger than any 64-bit integer. The expected answer carries the same
         // digits, so the text must reach the answer as it was given, without being turned into a
         // number and printed again.
         return Reply::json_text("[340282366920938463463374607431768211455]");
       }},
      {"error", RunsOn::main, [](Invoke&) -> CommandResult { return make_error("no such file"); }},
      {"throws", RunsOn::main,
       [](Invoke&) -> CommandResult { throw std::runtime_error("broken"); }},
  };
  // Each case pairs a command name with the kind of answer expected and that answer's JSON text.
  struct Case {
    const char* name;
    InvokeResponse::Kind kind;
    const char* json;
  };
  // Plain JSON and a bool both become ok_json, while byte arrays get their own kind. A returned
  // error and a thrown exception both become the error kind, and each carries its message as a
  // JSON string.
  const Case cases[] = {
      {"value", InvokeResponse::Kind::ok_json, R"({"a":1})"},
      {"flag", InvokeResponse::Kind::ok_json, "true"},
      {"bytes", InvokeResponse::Kind::ok_byte_array, "[0,255]"},
      {"text", InvokeResponse::Kind::ok_json, "[340282366920938463463374607431768211455]"},
      {"error", InvokeResponse::Kind::error, R"("no such file")"},
      {"throws", InvokeResponse::Kind::error, R"("broken")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh recorder, so a size of 1 shows that one run produced exactly one
    // answer.
    CallRecorder recorder;
    ASSERT_TRUE(table.run(c.name, recorder.call(c.name)));
    ASSERT_EQ(recorder.responses().size(), 1u);
    EXPECT_EQ(recorder.only().kind, c.kind);
    EXPECT_EQ(recorder.only().to_json_text(), c.json);
  }
}

TEST(CommandTable, EachHandlerRunsOnItsThread) {
  const std::thread::id caller = std::this_thread::get_id();
  // The runtime supplies the pool threads and reaches the handlers through AppHandle::runtime.
  auto runtime = std::make_shared<AsyncRuntime>();
  // These are atomic because the pool handler writes its flag from another thread while the test
  // reads it.
  std::atomic<bool> main_on_caller{false}, pool_off_caller{false};
  CommandTable table{
      {"here", RunsOn::main,
       [&](Invoke&) -> CommandResult {
         main_on_caller = std::this_thread::get_id() == caller;
         return nullptr;
       }},
      {"there", RunsOn::pool,
       [&](Invoke&) -> CommandResult {
         pool_off_caller = std::this_thread::get_id() != caller;
         return nullptr;
       }},
  };
  AppHandle app;
  app.runtime = runtime;
  CallRecorder recorder;
  ASSERT_TRUE(table.run("here", recorder.call("here", Json::object(), app)));
  ASSERT_TRUE(table.run("there", recorder.call("there", Json::object(), app)));
  // The pool handler finishes on its own thread. Waiting for both answers before reading the flags
  // is what keeps the checks below from racing it.
  ASSERT_TRUE(recorder.wait_for(2));
  EXPECT_TRUE(main_on_caller);
  EXPECT_TRUE(pool_off_caller);
}

TEST(CommandTable, APoolThatRefusesMeansTheHandlerNeverRuns) {
  AsyncRuntime::Limits limits;
  // Zero core workers, at most one worker and no queue, together with a thread starter that always
  // throws, leave the pool no way to run the task.
  limits.core_workers = 0;
  limits.max_workers = 1;
  limits.max_queued = 0;
  // The second argument receives each worker body to start. Here it throws EAGAIN as
  // std::system_error instead of starting a thread.
  auto runtime = std::make_shared<AsyncRuntime>(limits, [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::atomic<int> runs{0};
  CommandTable table{{"work", RunsOn::pool, [&](Invoke&) -> CommandResult {
                        ++runs;
                        return nullptr;
                      }}};
  AppHandle app;
  app.runtime = runtime;
  CallRecorder recorder;
  // run still returns true because the command was found; the refusal arrives as the answer.
  ASSERT_TRUE(table.run("work", recorder.call("work", Json::object(), app)));
  ASSERT_TRUE(recorder.wait_for(1));
  // The answer is kAsyncRefusedText dumped as a JSON string.
  EXPECT_EQ(recorder.only().to_json_text(), Json(std::string(kAsyncRefusedText)).dump());
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace orvanel::framework
