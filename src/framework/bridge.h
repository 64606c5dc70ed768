// The command bridge's routing, independent of any window. The main thread
// calls dispatch once per page call; the access check runs first (without
// one, every call is refused), then a plugin command goes to its plugin and
// any other name to the application's command handler (acl/command_key.h).
// Every call is answered: refused, not found, or by the handler through the
// resolver.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.h"
#include "framework/plugin.h"

namespace orvanel::framework {

struct CallRequest {
  std::string command;
  InvokeMessage message;
};

struct AccessDecision {
  bool allowed = false;
  std::shared_ptr<const acl::CallAccess> access;  // scopes for a passing plugin call
};

using AccessCheck = std::function<AccessDecision(const std::string& command, const InvokeMessage&)>;

// Takes the call by value; returns false to decline it, leaving it unanswered.
using InvokeHandler = std::function<bool(Invoke)>;

// The sink of one document's page callbacks.
using DocumentSinks = std::function<std::shared_ptr<const ChannelSink>(DocumentId)>;

std::string not_found_text(std::string_view command);

class Bridge {
 public:
  explicit Bridge(AppHandle app) : m_app(std::move(app)) {}

  void add_plugin(std::unique_ptr<Plugin> plugin);
  void set_command_handler(InvokeHandler handler) { m_handler = std::move(handler); }
  void set_access_check(AccessCheck check) { m_check = std::move(check); }
  // Channels of a call from a known document are bound to that document.
  void set_document_sinks(DocumentSinks sinks) { m_document_sinks = std::move(sinks); }

  Plugin* find_plugin(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }
  const AppHandle& app() const { return m_app; }

  void dispatch(CallRequest request, InvokeResolver::Sink sink);
  // A document has gone away: every plugin drops its listeners and releases
  // its resources. Tasks it started run on; their messages are lost.
  void release_document(DocumentId document);

 private:
  AppHandle m_app;
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  InvokeHandler m_handler;
  AccessCheck m_check;
  DocumentSinks m_document_sinks;
};

}  // namespace orvanel::framework
