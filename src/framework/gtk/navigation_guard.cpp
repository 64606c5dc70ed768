/*
 * Guards one webview through a Guard stored as data on the view and deleted with it, holding the
 * app, window label, start URL, navigation policy and any pending embedder load. Navigation and
 * new-window requests go through cause_of and decide_navigation, and act carries out the verdict;
 * only a load verdict on a non-new-window request lets WebKit proceed. Responses for anything but
 * the top document are checked with frame_may_load. load_as_embedder marks a URL as the client's
 * own until that load commits or fails, so it and its redirects count as embedder navigations. A
 * lost web process makes the view load the start page again.
 */
#include "framework/gtk/navigation_guard.h"

#include <optional>

#include "framework/log.h"
#include "framework/navigation_policy.h"
#include "framework/plugins/deep_link_plugin.h"

namespace orvanel::framework::gtk {
namespace {

constexpr std::string_view kLogTarget = "orvanel::webview";
// guard_of and load_as_embedder find the Guard under this key.
constexpr const char* kGuardKey = "orvanel-navigation-guard";

struct Guard {
  Application& app;
  std::string label;
  std::string start_url;
  NavigationPolicy policy;
  // The URL of the client's own load in progress, and its redirects.
  std::optional<std::string> embedder_load;
};

// Null for a view on which guard_navigation was not called.
Guard* guard_of(WebKitWebView* view) {
  return static_cast<Guard*>(g_object_get_data(G_OBJECT(view), kGuardKey));
}

// Empty while the view has no URI yet, so the policy then sees "" as the page.
std::string top_document_url(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

std::string termination_cause(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "the client ended it";
  }
  // Reached for a reason value the switch does not list.
  return "unknown cause";
}

// The opener plugin opens it as it would for the page that followed it: the
// access check and the opener's URL scope decide.
void open_outside(Guard& guard, const std::string& url, const std::string& page_url) {
  // Built as a local call from the page at page_url, with both labels set to the window's, so the
  // opener judges it as it would a call of that page.
  CallRequest call;
  call.command = "plugin:opener|open_url";
  call.message.window_label = guard.label;
  call.message.webview_label = guard.label;
  call.message.origin = CallOrigin::local;
  call.message.url = page_url;
  call.message.body = Json{{"url", url}};
  // The answer may come after this returns, so the callback keeps its own copy of url; it only
  // logs, and the navigation stays unloaded either way.
  guard.app.bridge().dispatch(std::move(call), [url](InvokeResponse response) {
    if (response.is_error())
      log_record(LogLevel::warn, kLogTarget,
                 "the opener did not open " + url + ": " + response.json_text);
    else
      log_record(LogLevel::info, kLogTarget, "opened " + url + " outside the window");
  });
}

void act(Guard& guard, NavigationVerdict verdict, const std::string& url,
         const std::string& page_url) {
  switch (verdict) {
    case NavigationVerdict::load:
      return;
    case NavigationVerdict::open_outside:
      open_outside(guard, url, page_url);
      return;
    case NavigationVerdict::deep_link: {
      Plugin* deep_link = guard.app.bridge().find_plugin("deep-link");
      // When the plugin is missing or handles no URL, the navigation is still not loaded and only
      // a warning is left.
      if (deep_link && plugins::open_deep_links(*deep_link, {url})) return;
      log_record(LogLevel::warn, kLogTarget, "no deep-link handler took " + url);
      return;
    }
    case NavigationVerdict::refuse:
      log_record(LogLevel::warn, kLogTarget, "refused to navigate to " + url + " from " + page_url);
      return;
  }
}

NavigationCause cause_of(Guard& guard, WebKitNavigationAction* action, const std::string& url) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationCause::history;
    default:
      break;
  }
  if (guard.embedder_load &&
      (*guard.embedder_load == url || webkit_navigation_action_is_redirect(action)))
    return NavigationCause::embedder;
  return NavigationCause::followed;
}

// Decides a navigation of the pages; true when the window goes ahead with it.
bool decide(Guard& guard, WebKitWebView* view, WebKitNavigationAction* action, bool new_window) {
  // A missing request or URI gives an empty URL to the policy.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string url = uri ? uri : "";
  std::string page = top_document_url(view);
  NavigationVerdict verdict =
      decide_navigation(guard.policy, {url, page, cause_of(guard, action, url), new_window});
  act(guard, verdict, url, page);
  // Every verdict but load, including open_outside and deep_link, keeps the view from loading the
  // URL itself.
  return verdict == NavigationVerdict::load;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  Guard& guard = *static_cast<Guard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      // A new-window request is ignored even with a load verdict; only act's side effects, such as
      // opening outside, happen.
      bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
      // A new window is never made: what it would show is decided here.
      if (decide(guard, view, action, new_window) && !new_window)
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      // TRUE: the decision was made here and WebKit applies no default.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // The top document's response is left to WebKit; its navigation was already decided above.
      if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      std::string page = top_document_url(view);
      // A response without a URI is not checked and falls through to WebKit.
      if (uri && !frame_may_load(guard.policy, uri, page)) {
        log_record(LogLevel::warn, kLogTarget,
                   std::string("refused to load ") + uri + " into a frame of " + page);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;  // WebKit's own handling (show or download)
    }
    default:
      return FALSE;
  }
}

// window.open and the like: no second view, whatever was asked for.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  // The bool result is unused: returning null means WebKit makes no new view.
  decide(*static_cast<Guard*>(data), view, action, true);
  return nullptr;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  Guard& guard = *static_cast<Guard*>(data);
  log_record(LogLevel::error, kLogTarget,
             "the web process of window " + guard.label + " ended (" + termination_cause(reason) +
                 "); loading the start page again");
  // Not marked as an embedder load, so the start URL is judged by the policy like any other
  // navigation.
  webkit_web_view_load_uri(view, guard.start_url.c_str());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Redirects come before commit, so they still see the mark; once committed, the page's own
  // navigations are classified on their own.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Guard*>(data)->embedder_load.reset();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  // A failed load also clears the mark, so a later navigation to the same URL is not taken for the
  // client's.
  static_cast<Guard*>(data)->embedder_load.reset();
  return FALSE;
}

}  // namespace

void guard_navigation(Application& app, WebKitWebView* view, const WindowSettings& settings) {
  const auto& config = app.context().config;
  // Without a deep-link entry in the config, deep_link_schemes gets nullptr.
  auto deep_link = config.plugins.find("deep-link");
  std::string start_url = start_page_url(settings);
  // The Guard keeps a reference to app, so the application must outlive the view; embedder_load
  // starts empty.
  auto* guard = new Guard{
      app, settings.label, start_url,
      make_navigation_policy(start_url, config.build.dev_url,
                             plugins::deep_link_schemes(
                                 deep_link == config.plugins.end() ? nullptr : &deep_link->second)),
      std::nullopt};
  // The destroy notify deletes the Guard when the view is finalized, which also ends the signal
  // handlers below that use it.
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard,
                         [](gpointer data) { delete static_cast<Guard*>(data); });
  // No second window is ever made: each window.open reaches the guard, also
  // one that a page makes after an await, which the popup blocker would drop.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view),
                                                                TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
  g_signal_connect(view, "create", G_CALLBACK(on_create), guard);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), guard);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), guard);
}

void load_as_embedder(WebKitWebView* view, const std::string& uri) {
  // The mark is set before the load starts so that its decide-policy sees it; a view without a
  // guard loads unmarked.
  if (Guard* guard = guard_of(view)) guard->embedder_load = uri;
  webkit_web_view_load_uri(view, uri.c_str());
}

}  // namespace orvanel::framework::gtk
