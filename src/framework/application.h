// The application builder and the built application. Assembly happens on the
// main thread before the event loop starts: plugins are set up in
// registration order, then the setup hook runs. run() is provided by the
// window backend and owns the main thread until the process ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/acl/bridge_access_check.h"
#include "framework/app_dirs.h"
#include "framework/bridge.h"
#include "framework/config.h"
#include "framework/events.h"
#include "framework/page_sink.h"
#include "framework/plugin.h"
#include "framework/result.h"
#include "framework/state_registry.h"

namespace orvanel::framework {

class Application;
using SetupHook = std::function<Result<void>(Application&)>;
using MainThreadPoster = std::function<void(std::function<void()>)>;

class Application {
 public:
  const GeneratedContext& context() const { return m_context; }
  const AppDirs& dirs() const { return m_dirs; }
  Bridge& bridge() { return *m_bridge; }
  EventHub& events() { return *m_events; }
  PageCallbackSink& page_sink() { return m_page_sink; }
  const AppHandle& handle() const { return m_bridge->app(); }

  // Opens the windows of the configuration and runs the event loop; returns
  // only if the loop cannot start. Defined by the window backend.
  Result<void> run();

 private:
  friend class AppBuilder;
  Application() = default;

  GeneratedContext m_context;
  AppDirs m_dirs;
  PageCallbackSink m_page_sink;
  std::shared_ptr<EventHub> m_events;
  std::unique_ptr<Bridge> m_bridge;
};

class AppBuilder {
 public:
  AppBuilder();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <typename T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    m_states->manage<T>(std::move(state));
    return *this;
  }
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);
  // How plugins post work to the main thread; the window backend sets it.
  AppBuilder& main_thread_poster(MainThreadPoster poster);
  // Replaces the check derived from the context's permission tables (tests).
  AppBuilder& access_check(AccessCheck check);
  // Built-in command groups that the window backend answers ("window",
  // "webview", "image" ...), made once the context is in and set up right
  // after "app" and "path". Each call adds a maker; groups keep call order.
  using GroupMaker = std::function<std::vector<std::unique_ptr<Plugin>>(Application&)>;
  AppBuilder& backend_groups(GroupMaker make);

  // Sets up every plugin in registration order, then the setup hook.
  Result<std::unique_ptr<Application>> build(GeneratedContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  std::shared_ptr<StateRegistry> m_states;
  InvokeHandler m_handler;
  SetupHook m_setup;
  MainThreadPoster m_poster;
  AccessCheck m_check;
  std::vector<GroupMaker> m_group_makers;
};

}  // namespace orvanel::framework
