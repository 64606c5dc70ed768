/*
 * Implements the page-facing HTTP commands on top of Transfer and a registry of open ids. fetch
 * validates the arguments, admits the first URL against the call's scopes, builds a Transfer and
 * registers it under a request id; fetch_send claims that transfer once, runs it up to the
 * response head and registers a response id; fetch_read_body pulls the body chunk by chunk. The
 * cancels, close_resource, release_document and the destructor all end in Transfer::cancel. Each
 * transfer's close callback holds the registry and its entry only weakly and removes the entry's
 * ids when the transfer closes.
 */
#include "framework/plugins/http_plugin.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "framework/acl/call_access.h"
#include "framework/acl/url_scope.h"
#include "framework/args.h"
#include "framework/http_head.h"
#include "framework/plugins/http_fs_common.h"
#include "framework/plugins/http_transfer.h"
#include "framework/plugins/plugins.h"
#include "framework/text.h"

namespace orvanel::framework::plugins {

namespace {

using http::HeaderList;
using http::Transfer;

// Set by the native side from the request itself; a page's value would only
// confuse the framing or the connection.
constexpr std::array<std::string_view, 11> kIgnoredHeaders = {"accept-encoding",
                                                              "connection",
                                                              "content-length",
                                                              "expect",
                                                              "host",
                                                              "keep-alive",
                                                              "proxy-connection",
                                                              "te",
                                                              "trailer",
                                                              "transfer-encoding",
                                                              "upgrade"};

// Wraps the bridge's argument-error wording for this call's command.
std::string invalid(const Invoke& call, std::string_view key, std::string_view why) {
  return detail::invalid_args_text(key, call.command, why);
}

// An absent method means GET. After the token check, the six known names come back upper-cased
// ("post" becomes "POST"), the three forbidden ones fail in any case, and any other token passes
// as written, so "patch" stays "patch".
Result<std::string> parse_method(const Invoke& call) {
  auto given = get_arg<std::optional<std::string>>(call, "method");
  if (!given) return std::move(given).take_error();
  std::string method = given->value_or("GET");
  if (!is_http_token(method)) return make_error(invalid(call, "method", "not a valid HTTP method"));
  // Fetch normalises these six by case and refuses the three below.
  const std::string upper = to_ascii_upper(method);
  for (std::string_view known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
    if (upper == known) return upper;
  for (std::string_view forbidden : {"CONNECT", "TRACE", "TRACK"})
    if (upper == forbidden) return make_error("method " + method + " is not allowed");
  return method;
}

// Takes either an object of name to value or a list of [name, value] pairs; the list form keeps
// the page's order and repeated names. An absent argument gives an empty list.
Result<HeaderList> parse_headers(const Invoke& call) {
  auto given = get_arg<std::optional<Json>>(call, "headers");
  if (!given) return std::move(given).take_error();
  HeaderList headers;
  if (!*given) return headers;
  const Json& value = **given;
  auto add = [&](const Json& name, const Json& text) -> Result<void> {
    if (!name.is_string() || !text.is_string())
      return make_error(invalid(call, "headers", "names and values must be texts"));
    const auto& name_text = name.get_ref<const std::string&>();
    const auto& value_text = text.get_ref<const std::string&>();
    if (!is_http_token(name_text))
      return make_error(invalid(call, "headers", "invalid header name " + name_text));
    // CR, LF and NUL are refused so that a value cannot end its header line and begin another.
    if (value_text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return make_error(invalid(call, "headers", "invalid value of header " + name_text));
    // Ignored names are matched without regard to case and dropped silently rather than refused; a
    // kept header keeps the page's spelling of its name.
    const std::string key = to_ascii_lower(name_text);
    if (std::find(kIgnoredHeaders.begin(), kIgnoredHeaders.end(), key) != kIgnoredHeaders.end())
      return {};
    headers.emplace_back(name_text, value_text);
    return {};
  };
  if (value.is_object()) {
    for (const auto& [name, text] : value.items())
      if (auto added = add(Json(name), text); !added) return make_error(added.error());
  } else if (value.is_array()) {
    for (const Json& pair : value) {
      if (!pair.is_array() || pair.size() != 2)
        return make_error(invalid(call, "headers", "expected [name, value] pairs"));
      if (auto added = add(pair[0], pair[1]); !added) return make_error(added.error());
    }
  } else {
    return make_error(
        invalid(call, "headers", "expected an object or a list of [name, value] pairs"));
  }
  return headers;
}

// Headers go out as [name, value] pairs rather than an object, so each entry of head.headers,
// repeated names included, reaches the page.
Json head_to_json(const http::ResponseHead& head, std::uint32_t rid) {
  Json headers = Json::array();
  for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", head.status},
              {"statusText", head.status_text},
              {"url", head.url},
              {"headers", std::move(headers)},
              {"rid", rid}};
}

// A Unicode host is decided on its ASCII form over HTTPS only: the plain-HTTP
// entries name loopback and private addresses as they are written.
bool admitted(const std::shared_ptr<const acl::CallAccess>& access, const acl::CanonicalUrl& url) {
  // Only http and https pass; a plain-http URL whose host came from a Unicode form is refused
  // before the scope is consulted, and a null access refuses every URL.
  const bool scheme_fits =
      url.scheme == "https" || (url.scheme == "http" && !url.host_from_unicode);
  return access && scheme_fits && acl::url_allowed(*access, url);
}

}  // namespace

// The open requests and responses by id. A request keeps its id until it is
// cancelled or its transfer closes; its response gets an id of its own once
// its head has arrived.
class HttpPlugin::Registry {
 public:
  // One request and, once its head has arrived, its response; both maps point at the same Entry,
  // so the two ids share one transfer and one closed flag.
  struct Entry {
    std::shared_ptr<Transfer> transfer;
    // The access of the fetch call, checked again by fetch_send together with the send call's own
    // access.
    std::shared_ptr<const acl::CallAccess> fetch_access;
    DocumentId owner = kNoDocument;  // the document that made the request
    std::uint32_t request_rid = 0;
    std::optional<std::uint32_t> response_rid;
    // Set under the mutex by remove; once true, add_response adds no id, since nothing would ever
    // erase it.
    bool closed = false;
  };

  Result<std::shared_ptr<Entry>> add(std::shared_ptr<Transfer> transfer,
                                     std::shared_ptr<const acl::CallAccess> access,
                                     DocumentId owner) {
    std::lock_guard lock(m_mutex);
    // Requests and responses share the cap, so a request that has its response holds two of the
    // kMaxOpenRequests slots.
    if (m_requests.size() + m_responses.size() >= kMaxOpenRequests)
      return make_error("too many open requests");
    auto entry = std::make_shared<Entry>();
    entry->transfer = std::move(transfer);
    entry->fetch_access = std::move(access);
    entry->owner = owner;
    entry->request_rid = next_resource_id();
    m_requests.emplace(entry->request_rid, entry);
    return entry;
  }

  std::optional<std::uint32_t> add_response(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(m_mutex);
    // A transfer that closed before its head was registered gets no response id; fetch_send
    // answers that as cancelled.
    if (entry->closed) return std::nullopt;
    // One response per request: a second id could never be removed again.
    if (entry->response_rid) return entry->response_rid;
    entry->response_rid = next_resource_id();
    m_responses.emplace(*entry->response_rid, entry);
    return entry->response_rid;
  }

  // Run from the transfer's close callback; erases both ids under the lock and marks the entry
  // closed so that a late add_response does nothing.
  void remove(Entry& entry) {
    std::lock_guard lock(m_mutex);
    entry.closed = true;
    m_requests.erase(entry.request_rid);
    if (entry.response_rid) m_responses.erase(*entry.response_rid);
  }

  std::shared_ptr<Entry> request(std::uint32_t rid) const { return find(m_requests, rid); }
  std::shared_ptr<Entry> response(std::uint32_t rid) const { return find(m_responses, rid); }

  // Every open transfer, or those of one document.
  std::vector<std::shared_ptr<Transfer>> all(std::optional<DocumentId> owner = std::nullopt) const {
    std::lock_guard lock(m_mutex);
    // Returned as a copy so that callers cancel after the lock is released: cancelling closes the
    // transfer, whose callback runs remove, which takes this same mutex.
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (const auto& [rid, entry] : m_requests)
      if (!owner || entry->owner == *owner) transfers.push_back(entry->transfer);
    return transfers;
  }

 private:
  // Hands back a shared_ptr, so the entry stays valid for the caller even if remove erases it
  // meanwhile.
  std::shared_ptr<Entry> find(const std::map<std::uint32_t, std::shared_ptr<Entry>>& map,
                              std::uint32_t rid) const {
    std::lock_guard lock(m_mutex);
    auto found = map.find(rid);
    return found == map.end() ? nullptr : found->second;
  }

  mutable std::mutex m_mutex;
  std::map<std::uint32_t, std::shared_ptr<Entry>> m_requests;
  std::map<std::uint32_t, std::shared_ptr<Entry>> m_responses;
};

HttpPlugin::HttpPlugin()
    : Plugin(std::string(kHttpPluginName)), m_registry(std::make_shared<Registry>()) {
  // fetch and the cancels answer at once on the main thread; fetch_send and fetch_read_body can
  // wait on the network and so run on the pool.
  add_command("fetch", RunsOn::main, [this](Invoke& call) { return fetch(call); });
  add_command("fetch_send", RunsOn::pool, [this](Invoke& call) { return fetch_send(call); });
  add_command("fetch_read_body", RunsOn::pool,
              [this](Invoke& call) { return fetch_read_body(call); });
  add_command("fetch_cancel", RunsOn::main,
              [this](Invoke& call) { return cancel(call, Kind::request); });
  add_command("fetch_cancel_body", RunsOn::main,
              [this](Invoke& call) { return cancel(call, Kind::response); });
}

HttpPlugin::~HttpPlugin() {
  // Ends every transfer so that no runtime task waits for a page that is gone.
  for (const auto& transfer : m_registry->all()) transfer->cancel();
}

// The copy from all holds only the transfers still registered as requests, which is every entry
// not yet removed.
void HttpPlugin::release_document(DocumentId document) {
  // Cancelling closes the transfer, which removes both of its ids.
  for (const auto& transfer : m_registry->all(document)) transfer->cancel();
}

// Request ids are looked up before response ids; both come from one counter, so an id matches at
// most one. Either way the whole transfer is cancelled, so closing a response also ends its
// request id.
bool HttpPlugin::close_resource(std::uint32_t rid) {
  auto entry = m_registry->request(rid);
  if (!entry) entry = m_registry->response(rid);
  if (!entry) return false;
  entry->transfer->cancel();
  return true;
}

CommandResult HttpPlugin::fetch(Invoke& call) {
  // A raw-byte call carries its arguments in the framed header, so the payload is split before any
  // argument is read; "body" names the data member of the JSON form.
  auto payload = split_byte_payload(call, "body");
  if (!payload) return make_error(payload.error());
  const Invoke& args = payload->args;

  auto url_text = get_arg<std::string>(args, "url");
  if (!url_text) return make_error(url_text.error());
  auto url = acl::canonicalize_url(*url_text);
  if (!url) return make_error("invalid url " + *url_text + ": " + url.error());
  // Decided before anything else is looked at: a refused URL gets no request.
  if (!admitted(call.access, *url)) return make_error(http::url_refused_text(*url_text));

  http::RequestSpec spec;
  spec.url = std::move(url).value();
  auto method = parse_method(args);
  if (!method) return make_error(method.error());
  spec.method = std::move(method).value();
  auto headers = parse_headers(args);
  if (!headers) return make_error(headers.error());
  spec.headers = std::move(headers).value();
  // The method was upper-cased above, so "get" with a body is refused too; a missing or null body
  // member is simply no body.
  if (payload->data) {
    if (spec.method == "GET" || spec.method == "HEAD")
      return make_error("a " + spec.method + " request cannot have a body");
    spec.body = std::move(payload->data);
  }
  auto timeout = get_arg<std::optional<double>>(args, "timeoutMs");
  if (!timeout) return make_error(timeout.error());
  if (*timeout) {
    // The negated comparison also refuses NaN, and the ceiling keeps the cast in range; rounding
    // is to nearest, e.g. 1.4 becomes 1 ms and 0.6 becomes 1 ms.
    if (!(**timeout > 0) || **timeout > 1e12)
      return make_error(invalid(args, "timeoutMs", "expected a positive number of milliseconds"));
    spec.timeout = std::chrono::milliseconds(static_cast<long long>(**timeout + 0.5));
  }
  auto redirects = get_arg<std::optional<Json>>(args, "maxRedirections");
  if (!redirects) return make_error(redirects.error());
  if (*redirects) {
    // With 0 a redirect response is answered as it stands instead of being followed.
    auto limit = whole_number(**redirects, 1000);
    if (!limit) return make_error(invalid(args, "maxRedirections", "expected a number 0..1000"));
    spec.max_redirections = static_cast<unsigned>(*limit);
  }

  // The transfer is registered before any network work, so hitting the cap drops it before it has
  // connected.
  auto transfer = std::make_shared<Transfer>(std::move(spec));
  auto entry = m_registry->add(transfer, call.access, call.message.document);
  if (!entry) return make_error(entry.error());
  std::weak_ptr<Registry> registry = m_registry;
  std::weak_ptr<Registry::Entry> weak_entry = *entry;
  // The callback holds only weak pointers and does not keep the registry or entry alive; it
  // removes the ids only when both still exist.
  transfer->set_on_closed([registry, weak_entry] {
    auto alive = registry.lock();
    auto closed = weak_entry.lock();
    if (alive && closed) alive->remove(*closed);
  });
  return (*entry)->request_rid;
}

CommandResult HttpPlugin::fetch_send(Invoke& call) {
  auto rid = get_resource_id(call);
  if (!rid) return make_error(rid.error());
  auto entry = m_registry->request(*rid);
  if (!entry) return make_error("unknown request id " + std::to_string(*rid));
  if (!call.app.runtime) return make_error("no async runtime to perform the request on");
  // Only the first send of an id runs the transfer; a second send, concurrent or later, fails
  // instead of driving the same curl handles.
  if (!entry->transfer->claim_run())
    return make_error("request " + std::to_string(*rid) + " was already sent");

  // Both calls' scopes must admit every URL the request visits.
  http::UrlCheck check = [&](const acl::CanonicalUrl& url) {
    return admitted(entry->fetch_access, url) && admitted(call.access, url);
  };
  // Blocks this pool thread until the head arrives, a URL is refused, the request fails or it is
  // cancelled.
  auto head = entry->transfer->send(check);
  if (!head) return std::move(head).take_error();
  // A cancel landing after the head but before this registration shows up as a closed entry and is
  // answered as cancelled.
  auto response_rid = m_registry->add_response(entry);
  if (!response_rid) return make_error(std::string(http::kCancelledText));
  return head_to_json(*head, *response_rid);
}

CommandResult HttpPlugin::fetch_read_body(Invoke& call) {
  auto rid = get_resource_id(call);
  if (!rid) return make_error(rid.error());
  auto entry = m_registry->response(*rid);
  if (!entry) return make_error("unknown response id " + std::to_string(*rid));
  // Waits for bytes; a cancel, a close of the response or the end of its
  // document cancels the transfer, which ends the wait.
  auto chunk = entry->transfer->read_body();
  if (!chunk) return std::move(chunk).take_error();
  // Null marks the end of the body; otherwise the chunk goes back as a byte array.
  if (!*chunk) return nullptr;
  return Reply::byte_array(std::move(**chunk));
}

// Cancelling what has already ended, or was never there, is no error.
CommandResult HttpPlugin::cancel(Invoke& call, Kind kind) {
  auto rid = get_resource_id(call);
  if (!rid) return make_error(rid.error());
  // Each kind looks only in its own map, so a response id given to fetch_cancel does nothing.
  auto entry = kind == Kind::request ? m_registry->request(*rid) : m_registry->response(*rid);
  if (entry) entry->transfer->cancel();
  return nullptr;
}

std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace orvanel::framework::plugins
