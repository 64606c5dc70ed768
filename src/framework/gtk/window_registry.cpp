/*
 * Keeps open hosts as raw pointers in a function-local static vector in creation order, erased by
 * address; find_window returns the first match, so with a repeated label the earliest window wins.
 */
#include "framework/gtk/window_registry.h"

#include <algorithm>

#include "framework/gtk/webview_host.h"

namespace orvanel::framework::gtk {
namespace {

std::vector<WebviewHost*>& windows() {
  static std::vector<WebviewHost*> open;
  return open;
}

}  // namespace

void register_window(WebviewHost& host) { windows().push_back(&host); }

void unregister_window(WebviewHost& host) { std::erase(windows(), &host); }

WebviewHost* find_window(std::string_view label) {
  for (WebviewHost* host : windows())
    if (host->label() == label) return host;
  return nullptr;
}

const std::vector<WebviewHost*>& all_windows() { return windows(); }

}  // namespace orvanel::framework::gtk
