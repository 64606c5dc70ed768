/*
 * Keeps commands sorted by name length and then by name, so that lookups are binary searches. Each
 * handler runs on the main thread or the worker pool, as its row asks. The Reply or error it
 * returns becomes the resolver's answer. A thrown exception becomes a logged rejection carrying
 * its text.
 */
#include "framework/command_table.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "framework/log.h"

namespace orvanel::framework {
namespace {

// The same ordering serves insertion and lookup. Comparing lengths first settles most mismatches
// without reading characters: "open" sorts before "close" because 4 < 5.
bool shorter_or_before(const Command& command, std::string_view name) {
  if (command.name.size() != name.size()) return command.name.size() < name.size();
  return std::string_view(command.name) < name;
}

// A handler that throws is answered with the exception's text; on the main
// thread the bridge does the same for the handlers it calls.
void run_and_answer(const Command& command, Invoke& call) {
  try {
    answer(call.resolver, command.handler(call));
  } catch (const std::exception& error) {
    log_record(LogLevel::error, kManagerLogTarget,
               "command " + call.command + " failed: " + error.what());
    call.resolver.reject(error.what());
  } catch (...) {
    log_record(LogLevel::error, kManagerLogTarget, "command " + call.command + " failed");
    call.resolver.reject("command " + call.command + " failed");
  }
}

}  // namespace

void Reply::answer(const InvokeResolver& resolver) && {
  // The index follows the variant's order: 0 is a JSON value, 1 a byte vector, 2 prewritten JSON
  // text.
  switch (m_value.index()) {
    case 0:
      resolver.resolve(std::get<0>(m_value));
      break;
    case 1:
      resolver.resolve_byte_array(std::get<1>(std::move(m_value)));
      break;
    default:
      resolver.resolve_json_text(std::get<2>(std::move(m_value)).text);
      break;
  }
}

void answer(const InvokeResolver& resolver, CommandResult result) {
  if (result) {
    std::move(result).value().answer(resolver);
  } else {
    resolver.reject(result.error());
  }
}

CommandTable::CommandTable(std::initializer_list<Command> commands) {
  for (const Command& command : commands) add(command.name, command.runs_on, command.handler);
}

// Inserting at the lower bound keeps the order. A duplicate name lands before its existing row, so
// find returns the newer row.
void CommandTable::add(std::string name, RunsOn runs_on, CommandHandler handler) {
  auto at = std::lower_bound(m_commands.begin(), m_commands.end(), std::string_view(name),
                             shorter_or_before);
  m_commands.insert(at, Command{std::move(name), runs_on, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto at = std::lower_bound(m_commands.begin(), m_commands.end(), name, shorter_or_before);
  if (at == m_commands.end() || at->name != name) return nullptr;
  return &*at;
}

bool CommandTable::run(std::string_view name, Invoke call) const {
  const Command* command = find(name);
  if (command == nullptr) return false;
  run(*command, std::move(call));
  return true;
}

void CommandTable::run(const Command& command, Invoke call) const {
  // Main-thread rows, and every row when no runtime is set, run inline on the calling thread.
  if (command.runs_on == RunsOn::main || !call.app.runtime) {
    run_and_answer(command, call);
    return;
  }
  // The table outlives every task: it belongs to a plugin or to the
  // application, both kept until the pool has stopped.
  auto runtime = call.app.runtime;
  // The resolver is copied before the call moves into the task, so a refused spawn can still
  // reject it.
  InvokeResolver resolver = call.resolver;
  if (!runtime->spawn(
          [&command, call = std::move(call)]() mutable { run_and_answer(command, call); }))
    resolver.reject(std::string(kAsyncRefusedText));
}

}  // namespace orvanel::framework
