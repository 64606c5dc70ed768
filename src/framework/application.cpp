/*
 * Assembles an Application from what the builder collected: directories resolved from the
 * identifier, an event hub and a bridge that share the page sink, an access check, then the
 * framework's and the registered plugins, each set up before it joins the bridge, and last the
 * setup hook. The setters only store values; build moves the stored plugins and check out of the
 * builder.
 */
#include "framework/application.h"

#include "framework/async_runtime.h"
#include "framework/plugins/plugins.h"
#include "framework/resources.h"

namespace orvanel::framework {

// The state registry is made once per builder and shared through the AppHandle of each application
// it builds.
AppBuilder::AppBuilder() : m_states(std::make_shared<StateRegistry>()) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  m_plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  m_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  m_setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::main_thread_poster(MainThreadPoster poster) {
  m_poster = std::move(poster);
  return *this;
}

AppBuilder& AppBuilder::access_check(AccessCheck check) {
  m_check = std::move(check);
  return *this;
}

AppBuilder& AppBuilder::backend_groups(GroupMaker make) {
  m_group_makers.push_back(std::move(make));
  return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(GeneratedContext context) {
  std::unique_ptr<Application> app(new Application());
  app->m_context = std::move(context);
  app->m_dirs = resolve_app_dirs(app->m_context.config.identifier);
  app->m_events = std::make_shared<EventHub>(app->m_page_sink.sink());

  AppHandle handle{m_states, std::make_shared<AsyncRuntime>(), app->m_page_sink.sink()};
  app->m_bridge = std::make_unique<Bridge>(handle);
  app->m_bridge->set_document_sinks(
      [pages = &app->m_page_sink](DocumentId document) { return pages->sink_for(document); });
  // An explicit check takes precedence; otherwise one is made from the context's permission
  // tables, and make_acl_access_check in acl_access_check.cpp refuses every call. With neither, no
  // check is set here.
  if (m_check) {
    app->m_bridge->set_access_check(std::move(m_check));
  } else if (app->m_context.permissions) {
    app->m_bridge->set_access_check(make_acl_access_check(app->m_context.permissions));
  }
  app->m_bridge->set_command_handler(std::move(m_handler));
  app->m_bridge->add_plugin(make_event_plugin(app->m_events));
  app->m_bridge->add_plugin(make_resources_plugin(*app->m_bridge));

  if (app->m_context.assets) app->m_context.assets->setup();

  PluginContext plugin_context{
      app->m_context.config, app->m_context.package, app->m_dirs, handle, app->m_events, m_poster};
  // The framework's own command groups come first, then the registered
  // plugins in registration order.
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(plugins::make_app_plugin());
  plugins.push_back(plugins::make_path_plugin());
  for (auto& make : m_group_makers)
    for (auto& group : make(*app)) plugins.push_back(std::move(group));
  for (auto& plugin : m_plugins) plugins.push_back(std::move(plugin));
  m_plugins.clear();
  // A plugin joins the bridge only after its setup succeeds; the first failure ends the build with
  // that plugin's name, and the partly built application is destroyed on return.
  for (auto& plugin : plugins) {
    auto ready = plugin->setup(plugin_context);
    if (!ready)
      return make_error("plugin " + plugin->name() + " failed to set up: " + ready.error());
    app->m_bridge->add_plugin(std::move(plugin));
  }
  // The setup hook runs last, so every plugin has already been added to the bridge when it sees
  // the application.
  if (m_setup) {
    auto ready = m_setup(*app);
    if (!ready) return make_error("setup hook failed: " + ready.error());
  }
  return app;
}

}  // namespace orvanel::framework
