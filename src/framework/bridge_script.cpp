#include "framework/bridge_script.h"

#include <charconv>

namespace orvanel::framework {
namespace {

constexpr std::string_view kScript = R"js((function () {
  'use strict';
  if (window.__nativeBridge) return;
  const token = '@TOKEN@';
  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  // Native side: __deliver([[callbackId, value], ...]) in the order sent.
  function deliver(batch) {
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

  async function invoke(command, args, options) {
    let body, kind;
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      body = args; kind = 'bytes';
    } else {
      body = JSON.stringify(args === undefined ? {} : args); kind = 'json';
    }
    const url = 'ipc://localhost/' + encodeURIComponent(String(command)) +
                '?t=' + token + '&k=' + kind;
    const response = await fetch(url, { method: 'POST', body, cache: 'no-store' });
    if (response.status === 202) {
      return Array.from(new Uint8Array(await response.arrayBuffer()));
    }
    const value = JSON.parse(await response.text());
    if (response.status === 200) return value;
    throw value;
  }

  Object.defineProperty(window, '__nativeBridge', {
    value: Object.freeze({ invoke, transformCallback, Channel, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)js";

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error == std::errc() && end == text.data() + i + 3) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::optional<IpcRequestLine> parse_ipc_url(std::string_view url) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (!url.starts_with(prefix)) return std::nullopt;
  url.remove_prefix(prefix.size());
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

std::string bridge_script(std::string_view token) {
  std::string script(kScript);
  constexpr std::string_view placeholder = "@TOKEN@";
  script.replace(script.find(placeholder), placeholder.size(), token);
  return script;
}

}  // namespace orvanel::framework
