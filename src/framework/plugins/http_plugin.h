// The HTTP plugin ("http"): requests made by the native side for the pages.
//
// "fetch" registers a request (method, URL, headers, body, time-out, redirect
// limit) and answers its id; "fetch_send" performs it on the async runtime up
// to the response head and answers the head with the id of the response;
// "fetch_read_body" answers the body's next bytes, or null at its end;
// "fetch_cancel" and "fetch_cancel_body" abort. docs/page-interface.md
// gives the argument and reply shapes.
//
// Every URL, the first and each redirect target, must be admitted by the
// call's command scope and the plugin's global scope ("url" entries) before
// a connection is opened; a request that lacks scopes admits nothing.
//
// "fetch" and the cancels answer at once on the main thread; "fetch_send"
// and "fetch_read_body" run on the worker pool and drive the request there,
// up to the head and up to the body's next bytes; in between no thread is
// held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/plugin.h"

namespace orvanel::framework::plugins {

inline constexpr std::string_view kHttpPluginName = "http";

// At most this many requests and responses are open at once.
inline constexpr std::size_t kMaxOpenRequests = 256;

class HttpPlugin final : public Plugin {
 public:
  HttpPlugin();
  ~HttpPlugin() override;  // cancels whatever is still open

  // Closes an open request or response by id, as a generic close of a
  // resource would; false when the id is not one of this plugin's. Any thread.
  bool close_resource(std::uint32_t rid) override;
  // Cancels the requests of a document that has gone away.
  void release_document(DocumentId document) override;

 private:
  class Registry;
  enum class Kind { request, response };

  CommandResult fetch(Invoke& call);
  CommandResult fetch_send(Invoke& call);
  CommandResult fetch_read_body(Invoke& call);
  CommandResult cancel(Invoke& call, Kind kind);

  std::shared_ptr<Registry> m_registry;
};

std::unique_ptr<Plugin> make_http_plugin();

}  // namespace orvanel::framework::plugins
