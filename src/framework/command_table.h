// One shape for every command of the client: a row of a table holds its name,
// the thread its handler runs on, and the handler, which returns the answer.
// The table runs the handler on that thread and answers the page with what it
// returned; a handler never sees the resolver.
//
// Threads: `RunsOn::main` handlers run at once on the thread that delivers
// the call (the main thread) and hold it for their whole run. `RunsOn::pool`
// handlers run on the worker pool and may block (files, child processes,
// network, waiting for a dialog on the main thread); when the pool refuses
// the work the call is answered kAsyncRefusedText and the handler never runs.
// Without a pool (tests), pool handlers run inline.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/invoke.h"
#include "framework/json.h"
#include "framework/result.h"

namespace orvanel::framework {

enum class RunsOn { main, pool };

// What a command answers: a JSON value, a byte array (which the page receives
// as an array of numbers, carried compactly), or JSON text already written.
class Reply {
 public:
  template <typename T>
  requires std::constructible_from<Json, T&&> Reply(T&& value)
      : m_value(std::in_place_index<0>, Json(std::forward<T>(value))) {}  // NOLINT: implicit

  static Reply byte_array(std::vector<std::uint8_t> bytes) { return Reply(std::move(bytes)); }
  static Reply json_text(std::string text) { return Reply(JsonText{std::move(text)}); }

  // Sends the reply through `resolver`.
  void answer(const InvokeResolver& resolver) &&;

 private:
  struct JsonText {
    std::string text;
  };
  explicit Reply(std::vector<std::uint8_t> bytes)
      : m_value(std::in_place_index<1>, std::move(bytes)) {}
  explicit Reply(JsonText text) : m_value(std::in_place_index<2>, std::move(text)) {}

  std::variant<Json, std::vector<std::uint8_t>, JsonText> m_value;
};

using CommandResult = Result<Reply>;
using CommandHandler = std::function<CommandResult(Invoke&)>;

struct Command {
  std::string name;
  RunsOn runs_on;
  CommandHandler handler;
};

class CommandTable {
 public:
  CommandTable() = default;
  CommandTable(std::initializer_list<Command> commands);

  void add(std::string name, RunsOn runs_on, CommandHandler handler);

  // By length first, then whole-name comparisons; never allocates.
  const Command* find(std::string_view name) const;

  // Runs the named command on its thread and answers the call with its
  // result. False, with the call left unanswered, for a name the table lacks.
  bool run(std::string_view name, Invoke call) const;
  // The same for a row this table's find() gave.
  void run(const Command& command, Invoke call) const;

 private:
  std::vector<Command> m_commands;  // ordered by name length, then name
};

// Answers `resolver` with a handler's result.
void answer(const InvokeResolver& resolver, CommandResult result);

}  // namespace orvanel::framework
