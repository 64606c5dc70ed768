// A plugin: a name, a table of its commands (each row says the thread its
// handler runs on) and a setup step run once, in registration order, when the
// application is built. The main thread calls setup and run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  explicit Plugin(std::string name) : m_name(std::move(name)) {}
  virtual ~Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& name() const { return m_name; }
  virtual Result<void> setup(PluginContext&) { return {}; }
  // The plugin's commands, named by the part after "plugin:<name>|".
  const CommandTable& commands() const { return m_commands; }
  // Runs `command` as its table row says; false, with the call unanswered,
  // when the plugin has no such command.
  bool run(std::string_view command, Invoke call) const {
    return m_commands.run(command, std::move(call));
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
  std::string m_name;
  CommandTable m_commands;
};

// A plugin with only a name: no commands, its setup succeeds.
std::unique_ptr<Plugin> make_named_plugin(std::string name);

}  // namespace orvanel::framework
