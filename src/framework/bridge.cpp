/*
 * Routes each page call: it runs the access check, builds an Invoke whose channels go to the
 * calling document's sink, and passes it to the named plugin or to the application handler. Every
 * path ends in exactly one answer through the resolver: a refusal, the text of an exception, "not
 * found" when nobody handled the call, or the handler's own reply. Plugins are kept in the order
 * they were added.
 */
#include "framework/bridge.h"

#include <exception>

#include "framework/acl/command_key.h"
#include "framework/log.h"

namespace orvanel::framework {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void Bridge::add_plugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }

Plugin* Bridge::find_plugin(std::string_view name) const {
  // The search is linear and stops at the first name that matches.
  for (const auto& plugin : m_plugins)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

void Bridge::dispatch(CallRequest request, InvokeResolver::Sink sink) {
  InvokeResolver resolver(std::move(sink));
  const std::string& command = request.command;

  // Without a check nothing is granted.
  AccessDecision decision = m_check ? m_check(command, request.message) : AccessDecision{};
  if (!decision.allowed) {
    resolver.reject(acl::refusal_text(command));
    return;
  }

  AppHandle app = m_app;
  // Calls with no document, or made when no sinks are set, keep the application's default channel
  // sink.
  if (request.message.document != kNoDocument && m_document_sinks)
    app.channel_sink = m_document_sinks(request.message.document);
  Invoke call{command, std::move(request.message), resolver, std::move(decision.access),
              std::move(app)};
  bool handled = false;
  try {
    // A plugin name that is not registered leaves handled false, which is answered below as not
    // found.
    if (auto target = acl::split_plugin_command(command)) {
      Plugin* plugin = find_plugin(target->plugin);
      if (plugin != nullptr) handled = plugin->run(target->command, std::move(call));
    } else if (m_handler) {
      handled = m_handler(std::move(call));
    }
  } catch (const std::exception& error) {
    // No exception crosses the bridge: the page gets the text.
    log_record(LogLevel::error, kManagerLogTarget,
               "command " + command + " failed: " + error.what());
    // The rejection is sent here only when the exception escapes the call.
    resolver.reject(error.what());
    return;
  } catch (...) {
    log_record(LogLevel::error, kManagerLogTarget, "command " + command + " failed");
    resolver.reject("command " + command + " failed");
    return;
  }
  // This covers a handler or plugin returning false, and a non-plugin command when there is no
  // application handler.
  if (!handled) resolver.reject(not_found_text(command));
}

void Bridge::release_document(DocumentId document) {
  // kNoDocument never reaches the plugins.
  if (document == kNoDocument) return;
  for (const auto& plugin : m_plugins) plugin->release_document(document);
}

}  // namespace orvanel::framework
