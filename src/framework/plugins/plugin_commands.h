// A plugin whose commands are looked up by name in a table filled by the
// plugin itself, and small helpers the command handlers share. The bridge
// calls handle() on the main thread; a name the table lacks is declined.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "framework/invoke.h"
#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

class CommandPlugin : public Plugin {
 public:
  using Handler = std::function<void(Invoke&)>;

  explicit CommandPlugin(std::string name) : m_name(std::move(name)) {}

  const std::string& name() const override { return m_name; }

  bool handle(const std::string& command, Invoke& call) override {
    auto found = m_commands.find(command);
    if (found == m_commands.end()) return false;
    found->second(call);
    return true;
  }

 protected:
  using Plugin::add_command;
  void add_command(std::string command, Handler handler) {
    m_commands.emplace(std::move(command), std::move(handler));
  }

 private:
  std::string m_name;
  std::map<std::string, Handler, std::less<>> m_commands;
};

// Rejects the call with the result's error; true when the result holds a value.
template <typename T>
bool ok_or_reject(const Invoke& call, const Result<T>& result) {
  if (result.ok()) return true;
  call.resolver.reject(result.error());
  return false;
}

// Runs blocking work (a child process, a socket) on the call's worker pool, so
// the main thread never waits; inline when the call has no pool (tests). When
// the pool refuses the work, it never runs, the call is rejected with
// kAsyncRefusedText and the result is false.
bool run_blocking(const Invoke& call, std::function<void()> task);

}  // namespace orvanel::framework::plugins
