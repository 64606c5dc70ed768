/*
 * Produces the page-side bridge script for each load and parses or builds the texts that pass
 * between the page and the native side. bridge_script fills the load's token and document id into
 * kScript. parse_bridge_message and parse_ipc_url take apart the two call forms that script sends.
 * describe_call turns a parsed call into a CallRequest whose origin depends on the token check and
 * the page URL. delivery_script builds the script that hands a batch of callback values to one
 * document's deliver function.
 */
#include "framework/bridge_script.h"

#include "framework/scheme/app_scheme.h"
#include "framework/text.h"

namespace orvanel::framework {
namespace {

// The first line of the script returns early if window.__nativeBridge already exists, so a second
// injection does nothing. deliver ignores batches addressed to other documents. A once-callback is
// removed before it is invoked. Channel serialises to "__CHANNEL__:<id>", which convert_channel
// parses. The reply codes 48, 49 and 51 are the characters '0', '1' and '3' of MessageReplyKind;
// any other code is fetched from __reply. takeShared deletes its entry, so a shared reply can be
// taken only once.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  if (window.__nativeBridge) return;
  const token = '@TOKEN@';
  const documentId = @DOCUMENT@;
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  // Native side: __deliver(documentId, [[callbackId, value], ...]) in the
  // order sent. Callback ids restart in every document: a batch meant for
  // another document is not this one's.
  function deliver(target, batch) {
    if (target !== documentId) return;
    for (const [id, value] of batch) {
      const entry = callbacks.get(id);
      if (!entry) continue;
      if (entry.once) callbacks.delete(id);
      try { entry.fn(value); } catch (error) { console.error(error); }
    }
  }

  class Channel {
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this.id = transformCallback((message) => this.onmessage(message), false);
    }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }

  // Taken now, before any script of the page runs.
  const handler = window.webkit.messageHandlers.__orvanelBridge;
  const postMessage = handler.postMessage.bind(handler);

  function toArray(bytes) {
    const array = new Array(bytes.length);
    for (let i = 0; i < bytes.length; ++i) array[i] = bytes[i];
    return array;
  }

  // Large byte replies, handed over by the web process before the reply
  // that names them.
  const sharedReplies = new Map();
  function receiveBytes(target, id, bytes) {
    if (target === documentId) sharedReplies.set(id, bytes);
  }
  function takeShared(id) {
    const bytes = sharedReplies.get(id);
    sharedReplies.delete(id);
    if (!bytes) throw 'reply is gone';
    return toArray(bytes);
  }

  async function invokeWithBytes(command, bytes) {
    const url = 'ipc://localhost/' + encodeURIComponent(String(command)) + '?t=' + token + '&k=bytes';
    const response = await fetch(url, { method: 'POST', body: bytes, cache: 'no-store' });
    if (response.status === 202) return toArray(new Uint8Array(await response.arrayBuffer()));
    const value = JSON.parse(await response.text());
    if (response.status === 200) return value;
    throw value;
  }

  async function invoke(command, args, options) {
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) return invokeWithBytes(command, args);
    const text = JSON.stringify(args === undefined ? {} : args);
    const reply = await postMessage(token + '\n' + encodeURIComponent(String(command)) + '\n' + text);
    const kind = reply.charCodeAt(0);
    if (kind === 48) return JSON.parse(reply.substring(1));
    if (kind === 49) throw JSON.parse(reply.substring(1));
    if (kind === 51) return takeShared(Number(reply.substring(1)));
    const url = 'ipc://localhost/__reply/' + reply.substring(1) + '?t=' + token;
    const response = await fetch(url, { cache: 'no-store' });
    if (response.status !== 202) throw JSON.parse(await response.text());
    return toArray(new Uint8Array(await response.arrayBuffer()));
  }

  Object.defineProperty(window, '__nativeBridge', {
    value: Object.freeze({
      invoke, transformCallback, Channel, __deliver: deliver, __receiveBytes: receiveBytes,
    }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";

}  // namespace

std::optional<IpcRequestLine> parse_ipc_url(std::string_view url) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
  // Without a '?' the whole remainder is the command and the token stays empty.
  auto query_start = url.find('?');
  std::string_view path = url.substr(0, query_start);
  std::string_view query =
      query_start == std::string_view::npos ? std::string_view() : url.substr(query_start + 1);
  IpcRequestLine line;
  line.command = percent_decode(path);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.starts_with("t=")) line.token = std::string(pair.substr(2));
    if (pair == "k=bytes") line.bytes_payload = true;
  }
  return line;
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view message) {
  auto first = message.find('\n');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = message.find('\n', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  BridgeMessage parsed;
  parsed.token = message.substr(0, first);
  parsed.command = percent_decode(message.substr(first + 1, second - first - 1));
  // Only the first two newlines split the message, so the arguments may themselves contain
  // newlines. For example, "tok\ngreet\n{}" gives token "tok", command "greet" and arguments "{}".
  parsed.arguments = message.substr(second + 1);
  return parsed;
}

CallRequest describe_call(std::string command, std::string_view window_label,
                          std::string_view page_url, bool token_matches) {
  CallRequest call;
  call.command = std::move(command);
  call.message.window_label = std::string(window_label);
  call.message.webview_label = std::string(window_label);
  // The origin must be followed by '/', so a host that only begins with the same characters as
  // kAppOrigin is not local.
  bool own_page =
      page_url.starts_with(kAppOrigin) && page_url.substr(kAppOrigin.size()).starts_with('/');
  call.message.origin = token_matches && own_page ? CallOrigin::local : CallOrigin::remote;
  // A caller without the token gets no URL. The window label also serves as the webview label.
  if (token_matches) call.message.url = std::string(page_url);
  return call;
}

std::string bridge_script(std::string_view token, DocumentId document) {
  std::string script(kScript);
  auto fill = [&](std::string_view placeholder, std::string_view value) {
    // Only the first occurrence is replaced; each placeholder appears once in kScript.
    script.replace(script.find(placeholder), placeholder.size(), value);
  };
  fill("@TOKEN@", token);
  // The id goes in as a bare number literal, because deliver and receiveBytes compare it with ===
  // against a number.
  fill("@DOCUMENT@", std::to_string(document));
  return script;
}

std::string delivery_script(DocumentId document,
                            const std::vector<std::pair<std::uint32_t, std::string>>& batch) {
  // The guard makes the delivery do nothing on a page where the bridge is not installed.
  std::string script = "window.__nativeBridge&&window.__nativeBridge.__deliver(";
  script += std::to_string(document);
  script += ",[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) script += ',';
    // Each value is pasted in as it is, so it must already be JSON text. For example, document 3
    // with {5, "\"hi\""} and {7, "1"} gives "__deliver(3,[[5,\"hi\"],[7,1]]);".
    script += '[' + std::to_string(batch[i].first) + ',' + batch[i].second + ']';
  }
  script += "]);";
  return script;
}

}  // namespace orvanel::framework
