// The speech commands against stand-in `say` and `killall` programs: shell
// scripts in a temporary PATH that record what they were given and exit as
// told, or sleep until the stand-in killall ends them through their pid files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/child_process.h"
#include "framework/invoke.h"
#include "framework/json.h"
#include "framework/log.h"
#include "support/environment.h"
#include "support/temp_files.h"
#include "tts/tts.h"

namespace fs = std::filesystem;
using orvanel::framework::InvokeBody;
using orvanel::framework::InvokeResponse;
using orvanel::framework::Json;
using orvanel::framework::LogLevel;
using orvanel::framework::ScopedLogCapture;
using orvanel::testing::read_file;

namespace {

using Entry = orvanel::framework::CommandResult (*)(orvanel::framework::Invoke&);

// One command's outcome: rejected mirrors the response's error flag, and value holds the parsed
// JSON of the response text.
struct Reply {
  bool rejected = false;
  Json value;  // the reply, or the message text when rejected
};

// Runs one command entry to its end, as the worker pool would, and returns
// what it answered.
Reply run_command(Entry entry, const std::string& command, InvokeBody body) {
  // The resolver's closure copies these shared pointers rather than referring to locals. The mutex
  // guards the slot in case the resolver is called from another thread.
  auto captured = std::make_shared<std::optional<InvokeResponse>>();
  auto mutex = std::make_shared<std::mutex>();
  orvanel::framework::InvokeResolver resolver([captured, mutex](InvokeResponse response) {
    std::lock_guard lock(*mutex);
    *captured = std::move(response);
  });
  // Every call comes from the same fixed local origin; only the command name and the body vary.
  orvanel::framework::Invoke call{command,
                                  {"main", "main", orvanel::framework::CallOrigin::local,
                                   "orvanel://localhost/", std::move(body)},
                                  resolver,
                                  nullptr,
                                  {}};
  // The entry's result goes to answer, which is expected to resolve before it returns. A command
  // that has not answered by then fails the test and reads as rejected with "<no answer>".
  orvanel::framework::answer(call.resolver, entry(call));
  std::lock_guard lock(*mutex);
  EXPECT_TRUE(captured->has_value()) << command << " did not answer before returning";
  if (!captured->has_value()) return {true, "<no answer>"};
  const InvokeResponse& response = **captured;
  return {response.is_error(), Json::parse(response.to_json_text())};
}

Reply speak(InvokeBody body) {
  return run_command(orvanel::tts::tts_speak, "tts_speak", std::move(body));
}
Reply stop() { return run_command(orvanel::tts::tts_stop, "tts_stop", Json::object()); }

// Splits NUL-terminated pieces, so "a\0b\0" gives {"a", "b"}. Text after the last NUL is dropped,
// and empty text gives no pieces.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

// Appends every argument NUL-terminated to a file per process.
constexpr const char* kRecordArgs =
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$DIR/say-args.$$\"\n";
// Announces itself through its pid file, then waits to be ended.
constexpr const char* kSleepUntilKilled = ": > \"$DIR/pids/$$\"\nexec sleep 30\n";
// Ends every announced stand-in speech, as the real killall does by name.
constexpr const char* kKillAnnounced =
    "printf '%s\\0' \"$@\" >> \"$DIR/killall-args\"\n"
    "for f in \"$DIR\"/pids/*; do [ -e \"$f\" ] || continue; kill \"${f##*/}\"; rm -f \"$f\"; "
    "done\n"
    "exit 1\n";

// Each test gets its own temporary folder, with a bin folder for the scripted programs and a pids
// folder where sleeping speeches announce themselves by pid.
class TtsCommands : public ::testing::Test {
 protected:
  // PATH returns to its former value when m_environment is dropped.
  void SetUp() override {
    fs::create_directories(m_dir / "bin");
    fs::create_directories(m_dir / "pids");
    // Only the stand-ins can be found; they set their own PATH for the tools they use.
    m_environment.set("PATH", m_dir / "bin");
  }

  // Any speech still announced is killed before the child check. errno is cleared so the check
  // sees only what waitpid sets: it returns -1 with ECHILD only when this process has no child at
  // all, 0 while a child still runs, and a pid for an uncollected zombie.
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(m_dir / "pids"))
      ::kill(std::stoi(entry.path().filename().string()), SIGKILL);
    // Every child was collected: no zombie and nothing still running.
    errno = 0;
    pid_t left = ::waitpid(-1, nullptr, WNOHANG);
    EXPECT_TRUE(left == -1 && errno == ECHILD) << "child process left behind: " << left;
  }

  // Each script fixes its own PATH and gets the folder as DIR in single quotes. The stream is
  // closed at the end of the block, so the whole script is on disk before owner_all makes it
  // executable.
  void write_program(const std::string& name, const std::string& body) {
    fs::path path = m_dir / "bin" / name;
    {
      std::ofstream out(path);
      out << "#!/bin/sh\nPATH=/usr/bin:/bin\nDIR='" << m_dir.string() << "'\n" << body;
    }
    fs::permissions(path, fs::perms::owner_all);
  }

  // The argument lists of every `say` run, one per process.
  std::vector<std::vector<std::string>> say_calls() const {
    // Gives one entry per `say` process, since each writes to a file named after its own pid. The
    // order follows directory iteration and is not sorted.
    std::vector<std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path().filename().string().starts_with("say-args."))
        calls.push_back(split_nul(read_file(entry.path())));
    return calls;
  }

  bool say_ran() const { return !say_calls().empty(); }

  // Waits until `count` stand-in speeches have announced themselves.
  void await_speeches(std::size_t count) {
    // Polls every 5 ms for up to 20 s. FAIL returns only from this function, so after a timeout
    // the caller goes on and its own expectations then fail.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      auto announced =
          std::distance(fs::directory_iterator(m_dir / "pids"), fs::directory_iterator());
      if (static_cast<std::size_t>(announced) >= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "stand-in speeches did not start";
  }

  // Member order matters. m_dir refers into m_temp and so must follow it, and m_environment,
  // declared last, is dropped first, which restores PATH before the folder is removed.
  orvanel::testing::TempDir m_temp{"orvanel-tts"};
  const fs::path& m_dir = m_temp.path();
  orvanel::testing::ScopedEnvironment m_environment;
};

// Every record captured while a command ran must be an info entry of the tts target. The messages
// come back in capture order.
std::vector<std::string> info_messages(const ScopedLogCapture& capture) {
  std::vector<std::string> messages;
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.target, "orvanel_lib::tts");
    EXPECT_EQ(record.level, LogLevel::info);
    messages.push_back(record.message);
  }
  return messages;
}

// ---------------------------------------------------------------------------

TEST_F(TtsCommands, VoicesAreTheSameThreeRowsWhateverIsSent) {
  // The reply is compared as text, so the order of the rows and of the keys within each row is
  // checked too.
  const std::string expected =
      R"json([{"id":"com.apple.voice.compact.zh-CN.Ting-Ting","name":"Ting-Ting (中文)","language":"zh-CN"},)json"
      R"json({"id":"com.apple.voice.compact.en-US.Samantha","name":"Samantha (English)","language":"en-US"},)json"
      R"json({"id":"com.apple.voice.compact.ja-JP.Kyoko","name":"Kyoko (日本語)","language":"ja-JP"}])json";
  // Objects with and without a lang, an array and a bytes payload must all get the same answer.
  const std::vector<InvokeBody> bodies{Json{{"lang", "ja-JP"}}, Json{{"lang", nullptr}},
                                       Json::object(), Json::array({1, 2}),
                                       std::vector<std::uint8_t>{1, 2, 3}};
  for (const auto& body : bodies) {
    Reply reply = run_command(orvanel::tts::tts_get_voices, "tts_get_voices", body);
    EXPECT_FALSE(reply.rejected);
    EXPECT_EQ(orvanel::framework::to_json_text(reply.value), expected);
  }
}

// PATH holds only the empty bin folder. Availability and voices must still answer normally, while
// speak logs its request and then fails to find `say`.
TEST_F(TtsCommands, AvailableAndVoicesAnswerWithoutAnySpeechProgram) {
  Reply available = run_command(orvanel::tts::tts_is_available, "tts_is_available", Json::object());
  EXPECT_FALSE(available.rejected);
  EXPECT_EQ(available.value, Json(true));

  Reply voices = run_command(orvanel::tts::tts_get_voices, "tts_get_voices", Json::object());
  EXPECT_EQ(voices.value.size(), 3u);

  ScopedLogCapture capture;
  Reply spoken = speak(Json{{"text", "hello"}});
  EXPECT_TRUE(spoken.rejected);
  EXPECT_EQ(spoken.value, "TTS 调用失败: No such file or directory (os error 2)");
  EXPECT_EQ(info_messages(capture), std::vector<std::string>{"TTS speak requested: 5 chars"});
}

struct RefusedCase {
  const char* name;
  InvokeBody body;
  const char* message;
};

// Arguments are checked in a fixed order (text, voiceId, rate, then emptiness) and the first
// failure wins, so {"text": 5, "voiceId": 7} reports the text. Every refusal comes before any log
// entry and before `say` starts.
TEST_F(TtsCommands, RefusedArgumentsRunNothingAndLogNothing) {
  write_program("say", kRecordArgs);
  const std::vector<RefusedCase> cases{
      {"no text", Json::object(),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"text a number", Json{{"text", 5}},
       "invalid args `text` for command `tts_speak`: type must be string, but is number"},
      {"text null", Json{{"text", nullptr}},
       "invalid args `text` for command `tts_speak`: type must be string, but is null"},
      {"text checked before voice", Json{{"text", 5}, {"voiceId", 7}},
       "invalid args `text` for command `tts_speak`: type must be string, but is number"},
      {"voice a number", Json{{"text", "hi"}, {"voiceId", 7}},
       "invalid args `voiceId` for command `tts_speak`: type must be string, but is number"},
      {"voice checked before rate", Json{{"text", "hi"}, {"voiceId", 7}, {"rate", "x"}},
       "invalid args `voiceId` for command `tts_speak`: type must be string, but is number"},
      {"rate a string", Json{{"text", "hi"}, {"rate", "fast"}},
       "invalid args `rate` for command `tts_speak`: type must be number, but is string"},
      {"rate a boolean", Json{{"text", "hi"}, {"rate", true}},
       "invalid args `rate` for command `tts_speak`: type must be number, but is boolean"},
      {"rate checked before emptiness", Json{{"text", ""}, {"rate", "x"}},
       "invalid args `rate` for command `tts_speak`: type must be number, but is string"},
      {"bytes payload", std::vector<std::uint8_t>{'h', 'i'},
       "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
       "text "
       "but the IPC call used a bytes payload"},
      {"empty text", Json{{"text", ""}, {"voiceId", nullptr}, {"rate", 1}}, "文本不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    Reply reply = speak(c.body);
    EXPECT_TRUE(reply.rejected);
    EXPECT_EQ(reply.value, c.message);
    EXPECT_TRUE(capture.records().empty());
  }
  EXPECT_FALSE(say_ran());
}

// An integer rate, a fractional rate, nulls and unknown keys are all accepted, yet each `say` run
// gets only "--" and the text.
TEST_F(TtsCommands, VoiceAndRateAreCheckedButOnlyTheTextReachesTheProgram) {
  write_program("say", std::string(kRecordArgs) + "exit 0\n");
  const std::vector<Json> bodies{
      Json{{"text", "a"}, {"rate", 1}},
      Json{{"text", "a"}, {"rate", 1.5}, {"voiceId", "com.apple.voice.compact.en-US.Samantha"}},
      Json{{"text", "a"},
           {"rate", nullptr},
           {"voiceId", nullptr},
           {"pitch", "high"},
           {"volume", Json::array()}},
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.dump());
    Reply reply = speak(body);
    EXPECT_FALSE(reply.rejected) << reply.value;
    EXPECT_EQ(reply.value, nullptr);
  }
  for (const auto& call : say_calls()) EXPECT_EQ(call, (std::vector<std::string>{"--", "a"}));
  EXPECT_EQ(say_calls().size(), bodies.size());
}

// read_speak_args is called directly to see the parsed fields. An integer 2 becomes 2.0f, and
// 1e300, beyond float range, becomes infinity rather than a refusal.
TEST_F(TtsCommands, RateIsHeldAsAFloat) {
  auto make = [](Json body) {
    return orvanel::framework::Invoke{"tts_speak",
                                      {"main", "main", {}, "", std::move(body)},
                                      orvanel::framework::InvokeResolver([](InvokeResponse) {}),
                                      nullptr,
                                      {}};
  };
  auto whole = orvanel::tts::read_speak_args(make(Json{{"text", "a"}, {"rate", 2}}));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->rate, 2.0f);
  auto fraction =
      orvanel::tts::read_speak_args(make(Json{{"text", "a"}, {"rate", 0.75}, {"voiceId", "v"}}));
  ASSERT_TRUE(fraction.ok());
  EXPECT_EQ(fraction->rate, 0.75f);
  EXPECT_EQ(fraction->voice_id, "v");
  auto huge = orvanel::tts::read_speak_args(make(Json{{"text", "a"}, {"rate", 1e300}}));
  ASSERT_TRUE(huge.ok());
  EXPECT_TRUE(std::isinf(*huge->rate));
}

struct SpokenCase {
  const char* name;
  std::string text;
  const char* logged;
};

// The logged count is in characters, not bytes: "你好" is 6 bytes in UTF-8 but logs 2, and
// "こんにちは\n世界" logs 5 + 1 + 2 = 8. Text that looks like options or shell syntax must reach `say` as
// a single argument after "--".
TEST_F(TtsCommands, TextReachesTheProgramWholeBehindTheOptionsMarker) {
  write_program("say", std::string(kRecordArgs) + "exit 0\n");
  const std::vector<SpokenCase> cases{
      {"looks like an option", "-v Alex --help", "TTS speak requested: 14 chars"},
      {"two Chinese characters", "你好", "TTS speak requested: 2 chars"},
      {"Japanese with a line break", "こんにちは\n世界", "TTS speak requested: 8 chars"},
      {"only spaces", "   ", "TTS speak requested: 3 chars"},
      {"shell syntax", "$(touch pwned); `id` | rm -rf ~ > x", "TTS speak requested: 35 chars"},
      {"long", std::string(100000, 'x'), "TTS speak requested: 100000 chars"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Argument files from the previous case are removed so that say_calls sees only this case's
    // run.
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.is_regular_file()) fs::remove(entry.path());
    ScopedLogCapture capture;
    Reply reply = speak(Json{{"text", c.text}});
    EXPECT_FALSE(reply.rejected) << reply.value;
    EXPECT_EQ(info_messages(capture), std::vector<std::string>{c.logged});
    auto calls = say_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--", c.text}));
  }
  EXPECT_FALSE(fs::exists(m_dir / "bin" / "pwned"));
}

struct EndCase {
  const char* name;
  const char* body;
  bool succeeds;
};

// The cases share one script file and run in order. The "not executable" case writes nothing: it
// speaks once with the signal script left by the case before, then drops the execute bits and
// checks only the second reply.
TEST_F(TtsCommands, OnlyExitStatusZeroCountsAsSpoken) {
  const std::vector<EndCase> cases{
      {"status 0", "exit 0\n", true},      {"status 1", "exit 1\n", false},
      {"status 255", "exit 255\n", false}, {"killed by a signal", "kill -KILL $$\n", false},
      {"not executable", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.body) write_program("say", c.body);
    Reply reply = speak(Json{{"text", "a"}});
    if (c.succeeds) {
      EXPECT_FALSE(reply.rejected);
      EXPECT_EQ(reply.value, nullptr);
    } else if (c.body) {
      EXPECT_TRUE(reply.rejected);
      EXPECT_EQ(reply.value, "TTS 朗读失败");
    } else {
      // Without execute permission the spawn itself fails, which reports the OS error instead of
      // the failed-speech message used when `say` ran and ended badly.
      fs::permissions(m_dir / "bin" / "say", fs::perms::owner_read | fs::perms::owner_write);
      reply = speak(Json{{"text", "a"}});
      EXPECT_TRUE(reply.rejected);
      EXPECT_EQ(reply.value, "TTS 调用失败: Permission denied (os error 13)");
    }
  }
}

// Both failures come after the request is logged and before any `say` process exists, so no
// argument file is ever written.
TEST_F(TtsCommands, TextsThatCannotBePassedFailToStartAfterTheLogEntry) {
  write_program("say", std::string(kRecordArgs) + "exit 0\n");
  {
    ScopedLogCapture capture;
    // The embedded NUL still counts as a character, 3 in all, but cannot be passed inside a C
    // string argument.
    Reply reply = speak(Json{{"text", std::string("a\0b", 3)}});
    EXPECT_TRUE(reply.rejected);
    EXPECT_EQ(reply.value, "TTS 调用失败: nul byte found in provided data");
    EXPECT_EQ(info_messages(capture), std::vector<std::string>{"TTS speak requested: 3 chars"});
  }
  {
    // Beyond what the kernel takes for a single argument.
    ScopedLogCapture capture;
    Reply reply = speak(Json{{"text", std::string(4 * 1024 * 1024, 'x')}});
    EXPECT_TRUE(reply.rejected);
    EXPECT_EQ(reply.value, "TTS 调用失败: Argument list too long (os error 7)");
    EXPECT_EQ(info_messages(capture),
              std::vector<std::string>{"TTS speak requested: 4194304 chars"});
  }
  EXPECT_FALSE(say_ran());
}

// Each head call writes 1 MiB, far more than a pipe buffers, so the run completes only if both
// pipes are drained together.
TEST_F(TtsCommands, OutputOnBothPipesIsReadToTheEnd) {
  // Error output first: a reader that drains one pipe before the other blocks
  // the program on the other and never sees its end. A write failing on a
  // closed pipe ends the program unsuccessfully.
  write_program("say",
                "head -c 1048576 /dev/zero >&2 || exit 9\n"
                "head -c 1048576 /dev/zero || exit 9\n"
                "head -c 1048576 /dev/zero >&2 || exit 9\n"
                "exit 0\n");
  Reply reply = speak(Json{{"text", "loud"}});
  EXPECT_FALSE(reply.rejected) << reply.value;
  EXPECT_EQ(reply.value, nullptr);
}

// Descriptor 0 must be /dev/null and descriptors 1 and 2 pipes. Any other descriptor may only be
// the script itself, which the shell holds open while reading it.
TEST_F(TtsCommands, ProgramGetsNullInputTwoPipesAndNoOtherDescriptor) {
  // The subshell keeps the shell's own redirection out of the listing.
  write_program("say",
                "(find /proc/$$/fd -mindepth 1 -printf '%f %l\\n' > \"$DIR/fds\")\nexit 0\n");
  // A descriptor some library opened without close-on-exec must not leak either.
  fs::path marker = m_dir / "leak-marker";
  std::ofstream(marker).put('x');
  // Opened without O_CLOEXEC, so only the spawning code can keep it out of the program.
  int inheritable = ::open(marker.c_str(), O_RDONLY);
  ASSERT_GE(inheritable, 0);

  Reply reply = speak(Json{{"text", "a"}});
  ::close(inheritable);
  EXPECT_FALSE(reply.rejected) << reply.value;

  std::istringstream listing(read_file(m_dir / "fds"));
  std::set<int> seen;
  std::string line;
  const std::string script = (m_dir / "bin" / "say").string();
  while (std::getline(listing, line)) {
    // Each line is "<fd> <link target>", as printed by find's %f and %l.
    int fd = std::stoi(line.substr(0, line.find(' ')));
    std::string target = line.substr(line.find(' ') + 1);
    seen.insert(fd);
    if (fd == 0)
      EXPECT_EQ(target, "/dev/null");
    else if (fd == 1 || fd == 2)
      EXPECT_TRUE(target.starts_with("pipe:")) << line;
    else
      EXPECT_EQ(target, script) << "descriptor leaked into the program: " << line;
  }
  EXPECT_TRUE(seen.contains(0) && seen.contains(1) && seen.contains(2));
}

// Even with no killall on PATH, stop answers null and logs its request.
TEST_F(TtsCommands, StopAnswersNullWhateverTheStopProgramDoes) {
  {
    // No killall on PATH at all.
    ScopedLogCapture capture;
    Reply reply = stop();
    EXPECT_FALSE(reply.rejected);
    EXPECT_EQ(reply.value, nullptr);
    EXPECT_EQ(info_messages(capture), std::vector<std::string>{"TTS stop requested"});
  }
  // Nothing speaking: the stand-in finds nothing and fails, as killall does.
  write_program("killall", kKillAnnounced);
  Reply reply = stop();
  EXPECT_FALSE(reply.rejected);
  EXPECT_EQ(reply.value, nullptr);
  // killall received exactly one argument, the program name "say".
  EXPECT_EQ(split_nul(read_file(m_dir / "killall-args")), std::vector<std::string>{"say"});
}

// Speak runs on its own thread because it blocks until `say` ends. Waiting for the pid file makes
// sure stop finds a running speech.
TEST_F(TtsCommands, StopDuringSpeechFailsThePendingSpeak) {
  write_program("say", kSleepUntilKilled);
  write_program("killall", kKillAnnounced);
  auto pending = std::async(std::launch::async, [] { return speak(Json{{"text", "long story"}}); });
  await_speeches(1);

  // The scripted killall kills the announced speech, so the pending speak fails with the
  // failed-speech message while stop itself answers null.
  Reply stopped = stop();
  EXPECT_FALSE(stopped.rejected);
  EXPECT_EQ(stopped.value, nullptr);

  Reply spoken = pending.get();
  EXPECT_TRUE(spoken.rejected);
  EXPECT_EQ(spoken.value, "TTS 朗读失败");
}

// Both speeches must be running before stop is called. Stop runs asynchronously, and both speaks
// are collected before its result is read.
TEST_F(TtsCommands, OneStopEndsTwoOverlappingSpeeches) {
  write_program("say", kSleepUntilKilled);
  write_program("killall", kKillAnnounced);
  auto first = std::async(std::launch::async, [] { return speak(Json{{"text", "one"}}); });
  auto second = std::async(std::launch::async, [] { return speak(Json{{"text", "two"}}); });
  await_speeches(2);

  auto stopped = std::async(std::launch::async, [] { return stop(); });
  for (auto* pending : {&first, &second}) {
    Reply spoken = pending->get();
    EXPECT_TRUE(spoken.rejected);
    EXPECT_EQ(spoken.value, "TTS 朗读失败");
  }
  EXPECT_EQ(stopped.get().value, nullptr);
}

struct ClientEndCase {
  const char* name;
  const char* say;
};

// Speech does not outlive the client: its end stops every running speech,
// also one that ignores the polite request, and starts no new one.
TEST_F(TtsCommands, TheClientsEndStopsRunningSpeechAndStartsNoMore) {
  // The second script ignores SIGTERM, so ending it takes more than the polite signal within the
  // 300 ms given to end_client_children.
  const std::vector<ClientEndCase> cases{
      {"ends when asked", kSleepUntilKilled},
      {"ignores SIGTERM", "trap '' TERM\n: > \"$DIR/pids/$$\"\nwhile :; do sleep 0.05; done\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pid files from the previous case are cleared so that await_speeches counts only this case's
    // speeches.
    for (const auto& entry : fs::directory_iterator(m_dir / "pids")) fs::remove(entry.path());
    write_program("say", c.say);
    auto first = std::async(std::launch::async, [] { return speak(Json{{"text", "one"}}); });
    auto second = std::async(std::launch::async, [] { return speak(Json{{"text", "two"}}); });
    await_speeches(2);

    // Ends every child of the client with a 300 ms grace period. Both pending speaks must then
    // finish within 10 s, and both must fail.
    orvanel::framework::end_client_children(std::chrono::milliseconds(300));
    for (auto* pending : {&first, &second}) {
      ASSERT_EQ(pending->wait_for(std::chrono::seconds(10)), std::future_status::ready);
      Reply spoken = pending->get();
      EXPECT_TRUE(spoken.rejected);
      EXPECT_EQ(spoken.value, "TTS 朗读失败");
    }
    for (const auto& entry : fs::directory_iterator(m_dir / "pids")) {
      pid_t pid = std::stoi(entry.path().filename().string());
      // kill with signal 0 sends nothing and fails once the pid no longer names a process.
      EXPECT_NE(::kill(pid, 0), 0) << "speech " << pid << " still runs";
      fs::remove(entry.path());
    }

    // After the end, a new speech is refused before it starts, so no pid file appears.
    Reply late = speak(Json{{"text", "too late"}});
    EXPECT_TRUE(late.rejected);
    EXPECT_EQ(late.value, "TTS 调用失败: Operation canceled (os error 125)");
    EXPECT_TRUE(fs::is_empty(m_dir / "pids"));
    // Resuming is needed before the next case, whose speeches would otherwise be refused the same
    // way.
    orvanel::framework::resume_client_children();
  }
}

}  // namespace
