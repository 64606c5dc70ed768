/*
 * Builds one window around a webview and routes its traffic. The constructor creates the web
 * context, marks the application and ipc schemes secure and CORS-enabled, and registers both with
 * static callbacks that receive `this` as user data and cast it back. A user content manager gets
 * a bridge handler that can reply; its messages and the ipc requests go to m_transport,
 * application-scheme requests to answer_app_request. The GTK window gets size, geometry hints,
 * icon and a vertical box, then the host registers itself and installs shortcuts and event
 * watchers. No destroy notify is given for `this`, so the callbacks rely on the host outliving the
 * context's use of them.
 */
#include "framework/gtk/webview_host.h"

#include <memory>

#include "framework/bridge_script.h"
#include "framework/gtk/gtk_drop.h"
#include "framework/gtk/gtk_shortcuts.h"
#include "framework/gtk/gtk_window_events.h"
#include "framework/gtk/navigation_guard.h"
#include "framework/gtk/webkit_scheme.h"
#include "framework/gtk/webkit_web_data.h"
#include "framework/gtk/window_registry.h"
#include "framework/scheme/app_scheme.h"

namespace orvanel::framework::gtk {

WebviewHost::WebviewHost(Application& app, const WindowSettings& settings)
    : m_app(app), m_label(settings.label), m_transport(app, settings.label) {
  // make_web_context returns an owned reference; it is released once the webview holds the
  // context.
  WebKitWebContext* context = make_web_context(app.dirs());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // CORS-enabled lets a page on the application scheme make fetch requests to the ipc scheme.
  for (const char* scheme : {kAppScheme.data(), kIpcScheme.data()}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The scheme names are copied into std::string to get null-terminated C strings.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                         &WebviewHost::on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kIpcScheme).c_str(),
                                         &WebviewHost::on_ipc_request, this, nullptr);

  m_content = webkit_user_content_manager_new();
  // The nullptr world name registers the handler in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      m_content, std::string(kBridgeMessageHandler).c_str(), nullptr);
  // The detail after "::" must equal the handler name registered above, or no message would reach
  // on_bridge_message.
  g_signal_connect(
      m_content,
      ("script-message-with-reply-received::" + std::string(kBridgeMessageHandler)).c_str(),
      G_CALLBACK(&WebviewHost::on_bridge_message), this);
  m_webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", m_content, nullptr));
  g_object_unref(context);
  WebKitSettings* web_settings = webkit_web_view_get_settings(m_webview);
  // Developer extras stay off unless settings.devtools is set.
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools.value_or(false));
  webkit_settings_set_enable_javascript(web_settings, !settings.javascript_disabled);
  if (settings.user_agent)
    webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());
  // The transport is attached only after both the webview and content manager exist.
  m_transport.attach(m_webview, m_content);
  guard_navigation(app, m_webview, settings);

  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(m_window, settings.title.c_str());
  gtk_window_set_default_size(m_window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  gtk_window_set_resizable(m_window, settings.resizable);
  gtk_window_set_decorated(m_window, settings.decorations);
  gtk_window_set_position(m_window, settings.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  GdkGeometry geometry{};
  int hints = 0;
  // A minimum or maximum applies only when both its width and height are set; a single one is
  // ignored.
  if (settings.min_width && settings.min_height) {
    geometry.min_width = static_cast<int>(*settings.min_width);
    geometry.min_height = static_cast<int>(*settings.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (settings.max_width && settings.max_height) {
    geometry.max_width = static_cast<int>(*settings.max_width);
    geometry.max_height = static_cast<int>(*settings.max_height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Without any hint, no geometry call is made and GTK's defaults stand.
  if (hints) gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GdkWindowHints(hints));
  const WindowIcon& icon = app.context().default_window_icon;
  if (!icon.rgba.empty()) {
    // The pixbuf wraps the icon's RGBA bytes without copying (no destroy function); 8 bits per
    // channel with alpha, so a row is width * 4 bytes, 128 for a 32-pixel-wide icon.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(m_window, pixbuf);
    g_object_unref(pixbuf);
  }
  // A menu bar, when a page sets one, sits above the webview.
  m_content_box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // Packed at the end so that a bar later packed at the start by set_menu_bar lands above it; the
  // webview expands and fills.
  gtk_box_pack_end(m_content_box, GTK_WIDGET(m_webview), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_content_box));

  // Registration comes before the shortcut and event hooks, which receive this host.
  register_window(*this);
  install_window_shortcuts(*this);
  watch_window_events(*this, app.events(), settings);
  if (settings.drag_drop_enabled) watch_file_drops(*this, app.events());

  if (settings.visible) {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    // Focus is only requested for a window that is shown.
    if (settings.focus) gtk_window_present(m_window);
  }
}

// Only takes the host out of the registry; no widget is destroyed here.
WebviewHost::~WebviewHost() { unregister_window(*this); }

void WebviewHost::set_menu_bar(GtkWidget* bar) {
  // Passing the current bar again returns early instead of removing and re-packing it.
  if (m_menu_bar == bar) return;
  if (m_menu_bar) gtk_container_remove(GTK_CONTAINER(m_content_box), m_menu_bar);
  m_menu_bar = bar;
  if (!bar) return;
  // Packed at the start, above the webview, which was packed at the end.
  gtk_box_pack_start(m_content_box, bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

void WebviewHost::load_uri(const std::string& uri) {
  webkit_web_view_load_uri(m_webview, uri.c_str());
}

void WebviewHost::on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  const auto& context = static_cast<WebviewHost*>(self)->m_app.context();
  answer_app_request(request, *context.assets, context.config.app.security);
}

void WebviewHost::on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebviewHost*>(self)->m_transport.handle_ipc(request);
}

gboolean WebviewHost::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebviewHost*>(self)->m_transport.handle_message(value, reply);
  // TRUE tells WebKit the message is handled, so the reply is left to the transport.
  return TRUE;
}

}  // namespace orvanel::framework::gtk
