// A plugin: a name, a command handler that may decline a call, and a setup
// step run once, in registration order, when the application is built. The
// main thread calls setup and handle; handlers move slow work to the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/app_dirs.h"
#include "framework/command_table.h"
#include "framework/config.h"
#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework {

class EventHub;

// What a plugin's setup step may use; lives as long as the application.
struct PluginContext {
  const Config& config;
  const ProductIdentity& package;
  const AppDirs& dirs;
  AppHandle app;
  std::shared_ptr<EventHub> events;
  // Posts work to the main thread (the only thread that may touch the window).
  std::function<void(std::function<void()>)> post_to_main;
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual const std::string& name() const = 0;
  virtual Result<void> setup(PluginContext&) { return {}; }
  // The plugin's commands, named by the part after "plugin:<name>|".
  const CommandTable& commands() const { return m_commands; }
  // Runs `command` as its table row says; false, with the call unanswered,
  // when the plugin has no such command.
  bool run(std::string_view command, Invoke call) {
    if (m_commands.find(command) != nullptr) return m_commands.run(command, std::move(call));
    return handle(std::string(command), call);
  }
  // `command` is the part after "plugin:<name>|". Returns false to decline,
  // in which case the call must be left unanswered.
  virtual bool handle(const std::string& command, Invoke& call) {
    (void)command;
    (void)call;
    return false;
  }
  // Closes a resource (open file, pending response) that this plugin handed
  // to a page under `rid`; false when the id is not one of its own.
  virtual bool close_resource(std::uint32_t rid) {
    (void)rid;
    return false;
  }
  // The document has gone away (a page load replaced it): drop its listeners
  // and close the resources it opened. Main thread.
  virtual void release_document(DocumentId document) { (void)document; }

 protected:
  void add_command(std::string command, RunsOn runs_on, CommandHandler handler) {
    m_commands.add(std::move(command), runs_on, std::move(handler));
  }

 private:
  CommandTable m_commands;
};

// A plugin with only a name: handles nothing, its setup succeeds.
std::unique_ptr<Plugin> make_named_plugin(std::string name);

}  // namespace orvanel::framework
