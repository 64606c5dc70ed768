/*
 * Turns the application's JSON configuration into the framework's settings. The text is parsed
 * into an order-keeping document, every ${name} in its strings is replaced from the deployment
 * host names and the app scheme, and each section is then read by its own ObjectReader, which
 * rejects wrong types and any key it never read. ConfigError and nlohmann exceptions become error
 * Results in parse_document, with paths such as config.app.windows[0].label. The compiled-in text
 * is parsed once, on the first build_config or build_product_identity call, and both read that
 * shared Document; parse_config reads other text the same way without caching.
 */
#include "context/config/app_config.h"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "context/config/config_documents.h"
#include "context/config/fatal.h"
#include "context/config/semver.h"
#include "context/config/window_icon_data.h"
#include "framework/scheme/app_scheme.h"

namespace orvanel::context {
namespace {

using Doc = nlohmann::ordered_json;  // keeps the policy's directive order

// Thrown only inside this file and turned into a Result at parse_config.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the members of one object, remembering which ones were used, so that a
// misspelt key in the document is an error instead of a silently kept default.
class ObjectReader {
 public:
  // Throws at once if the value is not an object, so every section read below rejects a string or
  // array in its place. The referenced document must outlive the reader.
  ObjectReader(const Doc& value, std::string path) : m_value(value), m_path(std::move(path)) {
    if (!m_value.is_object()) throw ConfigError(m_path + ": expected an object");
  }

  // Only tests presence; a key counts as used only after child fetches it, which is why each
  // optional read goes through child.
  bool has(std::string_view key) const { return m_value.contains(std::string(key)); }

  const Doc& child(std::string_view key) {
    auto it = m_value.find(std::string(key));
    // A missing key throws with its full path, for example config.app.security: missing.
    if (it == m_value.end()) throw ConfigError(path_of(key) + ": missing");
    m_used.emplace(key);
    return *it;
  }

  std::string path_of(std::string_view key) const { return m_path + "." + std::string(key); }

  void required(std::string_view key, std::string& out) {
    out = as_string(child(key), path_of(key));
  }

  // A key that is present with the wrong type, null included, throws instead of keeping the
  // default.
  void optional(std::string_view key, std::string& out) {
    if (has(key)) required(key, out);
  }
  void optional(std::string_view key, std::optional<std::string>& out) {
    if (has(key)) out = as_string(child(key), path_of(key));
  }
  void optional(std::string_view key, bool& out) {
    if (has(key)) out = as_bool(child(key), path_of(key));
  }
  void optional(std::string_view key, std::optional<bool>& out) {
    if (has(key)) out = as_bool(child(key), path_of(key));
  }
  void optional(std::string_view key, double& out) {
    if (has(key)) out = as_double(child(key), path_of(key));
  }
  void optional(std::string_view key, std::optional<double>& out) {
    if (has(key)) out = as_double(child(key), path_of(key));
  }
  void optional(std::string_view key, std::uint32_t& out) {
    if (has(key)) out = as_u32(child(key), path_of(key));
  }

  // Call after the last read.
  void finish() const {
    // Checks only this object's own members; nested objects are checked by their own readers.
    for (const auto& item : m_value.items())
      if (!m_used.contains(item.key()))
        throw ConfigError(path_of(item.key()) + ": unknown setting");
  }

  static std::string as_string(const Doc& v, const std::string& path) {
    if (!v.is_string()) throw ConfigError(path + ": expected a string");
    return v.get<std::string>();
  }
  static bool as_bool(const Doc& v, const std::string& path) {
    // Numbers such as 0 or 1 are not taken as booleans.
    if (!v.is_boolean()) throw ConfigError(path + ": expected true or false");
    return v.get<bool>();
  }
  static double as_double(const Doc& v, const std::string& path) {
    if (!v.is_number()) throw ConfigError(path + ": expected a number");
    return v.get<double>();
  }
  static std::uint32_t as_u32(const Doc& v, const std::string& path) {
    // Accepts only non-negative integers up to 4294967295; nlohmann stores -1 and 3.5 as other
    // number types, so both fail, and 4294967296 fails the range test.
    if (!v.is_number_unsigned() ||
        v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      throw ConfigError(path + ": expected a whole number from 0 to 4294967295");
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  static std::vector<std::string> as_strings(const Doc& v, const std::string& path) {
    if (!v.is_array()) throw ConfigError(path + ": expected an array of strings");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i)
      out.push_back(as_string(v[i], path + "[" + std::to_string(i) + "]"));
    return out;
  }

 private:
  const Doc& m_value;
  std::string m_path;
  std::set<std::string, std::less<>> m_used;
};

// Replaces every `${name}` in the strings of the document.
void expand_placeholders(Doc& value, const std::map<std::string, std::string>& vars,
                         const std::string& path) {
  // Rewrites the whole document in place, extending the error path at each level it descends.
  if (value.is_object()) {
    for (auto& item : value.items())
      expand_placeholders(item.value(), vars, path + "." + item.key());
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      expand_placeholders(value[i], vars, path + "[" + std::to_string(i) + "]");
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // A string without a dollar sign stays untouched, and a lone $ not followed by { is copied as
    // it stands.
    if (text.find('$') == std::string::npos) return;
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      // For "a${n}b" with n set to X the result is "aXb". Replacement text is not scanned again,
      // so a value that contains ${ stays literal. An unknown name or a missing } throws.
      std::size_t open = text.find("${", pos);
      if (open == std::string::npos) {
        out.append(text, pos);
        break;
      }
      std::size_t close = text.find('}', open);
      if (close == std::string::npos) throw ConfigError(path + ": unterminated \"${\"");
      out.append(text, pos, open - pos);
      std::string name = text.substr(open + 2, close - open - 2);
      auto it = vars.find(name);
      if (it == vars.end()) throw ConfigError(path + ": unknown name \"${" + name + "}\"");
      out += it->second;
      pos = close + 1;
    }
    value = out;
  }
}

// Directives joined by "; ", each name followed by its sources, single spaces.
std::string read_policy(const Doc& value, const std::string& path) {
  if (!value.is_object() || value.empty())
    throw ConfigError(path + ": expected an object of directives");
  // Directives come out in the order written:
  // {"default-src":["'self'"],"img-src":["'self'","data:"]} gives "default-src 'self'; img-src
  // 'self' data:".
  std::string policy;
  for (const auto& item : value.items()) {
    auto sources = ObjectReader::as_strings(item.value(), path + "." + item.key());
    if (item.key().empty() || sources.empty())
      throw ConfigError(path + "." + item.key() + ": empty directive");
    if (item.key().find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos)
      throw ConfigError(path + "." + item.key() + ": malformed directive name");
    // A blank or semicolon would end the source or the directive early.
    for (const auto& source : sources)
      if (source.empty() || source.find_first_of("; \t\r\n,") != std::string::npos)
        throw ConfigError(path + "." + item.key() + ": malformed source \"" + source + "\"");
    if (!policy.empty()) policy += "; ";
    policy += item.key();
    for (const auto& source : sources) policy += " " + source;
  }
  return policy;
}

framework::WindowSettings read_window(const Doc& value, const std::string& path) {
  framework::WindowSettings w;
  ObjectReader r(value, path);
  // The label is the only required window setting; every other key keeps its WindowSettings
  // default when absent.
  r.required("label", w.label);
  r.optional("create", w.create);
  r.optional("url", w.start_page);
  r.optional("userAgent", w.user_agent);
  r.optional("dragDropEnabled", w.drag_drop_enabled);
  r.optional("center", w.center);
  r.optional("x", w.x);
  r.optional("y", w.y);
  r.optional("width", w.width);
  r.optional("height", w.height);
  r.optional("minWidth", w.min_width);
  r.optional("minHeight", w.min_height);
  r.optional("maxWidth", w.max_width);
  r.optional("maxHeight", w.max_height);
  r.optional("preventOverflow", w.prevent_overflow);
  r.optional("resizable", w.resizable);
  r.optional("maximizable", w.maximizable);
  r.optional("minimizable", w.minimizable);
  r.optional("closable", w.closable);
  r.optional("title", w.title);
  r.optional("fullscreen", w.fullscreen);
  r.optional("focus", w.focus);
  r.optional("focusable", w.focusable);
  r.optional("transparent", w.transparent);
  r.optional("maximized", w.maximized);
  r.optional("visible", w.visible);
  r.optional("decorations", w.decorations);
  r.optional("alwaysOnBottom", w.always_on_bottom);
  r.optional("alwaysOnTop", w.always_on_top);
  r.optional("visibleOnAllWorkspaces", w.visible_on_all_workspaces);
  r.optional("contentProtected", w.content_protected);
  r.optional("skipTaskbar", w.skip_taskbar);
  r.optional("windowClassname", w.window_classname);
  r.optional("theme", w.theme);
  r.optional("titleBarStyle", w.title_bar_style);
  r.optional("hiddenTitle", w.hidden_title);
  r.optional("acceptFirstMouse", w.accept_first_mouse);
  r.optional("tabbingIdentifier", w.tabbing_identifier);
  r.optional("additionalBrowserArgs", w.additional_browser_args);
  r.optional("shadow", w.shadow);
  r.optional("incognito", w.incognito);
  r.optional("parent", w.parent);
  r.optional("proxyUrl", w.proxy_url);
  r.optional("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
  r.optional("browserExtensionsEnabled", w.browser_extensions_enabled);
  r.optional("useHttpsScheme", w.use_https_scheme);
  r.optional("devtools", w.devtools);
  r.optional("backgroundColor", w.background_color);
  r.optional("backgroundThrottling", w.background_throttling);
  r.optional("javascriptDisabled", w.javascript_disabled);
  r.optional("allowLinkPreview", w.allow_link_preview);
  r.optional("disableInputAccessoryView", w.disable_input_accessory_view);
  r.finish();
  // Checked after finish, so an unknown key is reported before an empty label.
  if (w.label.empty()) throw ConfigError(path + ".label: must not be empty");
  return w;
}

framework::ShellSecuritySettings read_security(const Doc& value, const std::string& path) {
  framework::ShellSecuritySettings s;
  ObjectReader r(value, path);
  // The policy objects go to read_policy; fetching them through child is what marks csp and devCsp
  // as used for finish.
  if (r.has("csp")) s.csp = read_policy(r.child("csp"), r.path_of("csp"));
  if (r.has("devCsp")) s.dev_csp = read_policy(r.child("devCsp"), r.path_of("devCsp"));
  r.optional("allowCspModification", s.allow_csp_modification);
  if (r.has("headers")) {
    ObjectReader headers(r.child("headers"), r.path_of("headers"));
    std::map<std::string, std::string> out;
    // Each member is read as a required string, which marks them all used, so a non-string value
    // throws with its own path and finish has nothing left to reject.
    for (const auto& item : r.child("headers").items())
      headers.required(item.key(), out[item.key()]);
    headers.finish();
    s.headers = std::move(out);
  }
  if (r.has("capabilities"))
    s.capabilities = ObjectReader::as_strings(r.child("capabilities"), r.path_of("capabilities"));
  if (r.has("pattern")) {
    std::string pattern = ObjectReader::as_string(r.child("pattern"), r.path_of("pattern"));
    // Any other pattern name is rejected; without the key the ShellSecuritySettings default stays.
    if (pattern != "plain")
      throw ConfigError(r.path_of("pattern") + ": only \"plain\" is supported");
    s.pattern = framework::BridgePattern::plain;
  }
  r.finish();
  return s;
}

framework::AppSettings read_app(const Doc& value, const std::string& path) {
  framework::AppSettings app;
  ObjectReader r(value, path);
  r.optional("withGlobalBridge", app.with_global_bridge);
  r.optional("macOSPrivateApi", app.macos_private_api);
  r.optional("trayIcon", app.tray_icon);
  // Windows and security are both required, so an app section without either throws a missing
  // error; an empty windows array is accepted.
  const Doc& windows = r.child("windows");
  if (!windows.is_array()) throw ConfigError(r.path_of("windows") + ": expected an array");
  for (std::size_t i = 0; i < windows.size(); ++i)
    app.windows.push_back(
        read_window(windows[i], r.path_of("windows") + "[" + std::to_string(i) + "]"));
  app.security = read_security(r.child("security"), r.path_of("security"));
  r.finish();
  return app;
}

// Reads an optional nested object of two numbers, such as windowSize with width and height; a
// number that is absent keeps its earlier value.
void read_position(ObjectReader& parent, std::string_view key, std::string_view first,
                   std::string_view second, std::uint32_t& a, std::uint32_t& b) {
  if (!parent.has(key)) return;
  ObjectReader r(parent.child(key), parent.path_of(key));
  r.optional(first, a);
  r.optional(second, b);
  r.finish();
}

framework::BundleSettings read_bundle(const Doc& value, const std::string& path) {
  framework::BundleSettings b;
  ObjectReader r(value, path);
  if (r.has("icon")) b.icons = ObjectReader::as_strings(r.child("icon"), r.path_of("icon"));
  // Each platform section gets its own reader and finish, so a stray key inside macOS.dmg is
  // reported with its full path.
  if (r.has("macOS")) {
    ObjectReader mac(r.child("macOS"), r.path_of("macOS"));
    mac.optional("minimumSystemVersion", b.minimum_macos_version);
    if (mac.has("dmg")) {
      ObjectReader dmg(mac.child("dmg"), mac.path_of("dmg"));
      read_position(dmg, "windowSize", "width", "height", b.dmg.window_width, b.dmg.window_height);
      read_position(dmg, "appPosition", "x", "y", b.dmg.app_x, b.dmg.app_y);
      read_position(dmg, "applicationFolderPosition", "x", "y", b.dmg.applications_x,
                    b.dmg.applications_y);
      dmg.finish();
    }
    mac.finish();
  }
  if (r.has("iOS")) {
    ObjectReader ios(r.child("iOS"), r.path_of("iOS"));
    ios.optional("minimumSystemVersion", b.minimum_ios_version);
    ios.finish();
  }
  if (r.has("android")) {
    ObjectReader android(r.child("android"), r.path_of("android"));
    android.optional("minSdkVersion", b.minimum_android_sdk);
    android.finish();
  }
  r.finish();
  return b;
}

framework::PluginSettings read_plugins(const Doc& value, const std::string& path) {
  if (!value.is_object()) throw ConfigError(path + ": expected an object");
  framework::PluginSettings plugins;
  // The plugins read their settings as plain JSON objects, whose members are
  // kept sorted by name.
  for (const auto& item : value.items())
    plugins.emplace(item.key(), nlohmann::json::parse(item.value().dump()));
  return plugins;
}

// The configuration and the package's texts, from one document.
struct Document {
  framework::Config config;
  // Parsed from config.version, which read_document requires even though Config holds it as
  // optional.
  framework::SemVer version;
  std::string package_name, authors, description;
};

// Takes the document by value because placeholder expansion rewrites it.
Document read_document(Doc doc, const DeploymentHosts& hosts) {
  auto vars = hosts.by_name();
  // The policy's last connect-src source is the scheme's name and a colon.
  vars.emplace("appScheme", std::string(framework::kAppScheme));
  // Expansion runs before any reading, so every string setting, policies and URLs included, may
  // use placeholders.
  expand_placeholders(doc, vars, "config");

  Document out;
  framework::Config& config = out.config;
  ObjectReader r(doc, "config");
  r.optional("productName", config.product_name);
  r.optional("mainBinaryName", config.main_binary_name);
  r.optional("version", config.version);
  r.required("identifier", config.identifier);
  // The version is read like an optional key but must be present and parse as a semantic version;
  // both failures name config.version.
  if (!config.version) throw ConfigError(r.path_of("version") + ": missing");
  auto version = parse_semver(*config.version);
  if (!version) throw ConfigError(r.path_of("version") + ": " + version.error());
  out.version = std::move(version).value();
  {
    ObjectReader package(r.child("package"), r.path_of("package"));
    package.required("name", out.package_name);
    package.required("authors", out.authors);
    package.required("description", out.description);
    package.finish();
  }
  if (r.has("build")) {
    ObjectReader build(r.child("build"), r.path_of("build"));
    if (build.has("devUrl")) {
      auto url =
          parse_dev_url(ObjectReader::as_string(build.child("devUrl"), build.path_of("devUrl")));
      if (!url) throw ConfigError(build.path_of("devUrl") + ": " + url.error());
      // The development address is kept in the normalised form parse_dev_url returns.
      config.build.dev_url = std::move(url).value();
    }
    build.optional("frontendDist", config.build.frontend_dist);
    build.finish();
  }
  // app is required; bundle and plugins keep their defaults when absent.
  config.app = read_app(r.child("app"), r.path_of("app"));
  if (r.has("bundle")) config.bundle = read_bundle(r.child("bundle"), r.path_of("bundle"));
  if (r.has("plugins")) config.plugins = read_plugins(r.child("plugins"), r.path_of("plugins"));
  r.finish();
  return out;
}

framework::Result<Document> parse_document(std::string_view text, const DeploymentHosts& hosts) {
  try {
    // Syntax errors from nlohmann and every ConfigError become error Results; other exceptions
    // pass through.
    return read_document(Doc::parse(text), hosts);
  } catch (const ConfigError& e) {
    return framework::make_error(e.what());
  } catch (const nlohmann::json::exception& e) {
    return framework::make_error(std::string("config: ") + e.what());
  }
}

// Parsed once and never destroyed: the identity's static texts point into it.
const Document& compiled() {
  // The lambda runs once, on the first call from any thread; a failed parse goes to
  // fatal_config_error with its message.
  static const Document* value = [] {
    auto document = parse_document(generated::kAppConfJson, deployment_hosts());
    if (!document)
      detail::fatal_config_error("the compiled-in configuration is unusable", document.error());
    return new Document(std::move(document).value());
  }();
  return *value;
}

}  // namespace

framework::Result<std::string> parse_dev_url(std::string_view text) {
  // The handle is freed by curl_url_cleanup on every return path.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return framework::make_error("out of memory");
  std::string owned(text);
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
  if (rc != CURLUE_OK)
    return framework::make_error("invalid development server address \"" + owned +
                                 "\": " + curl_url_strerror(rc));
  char* normalised = nullptr;
  // Reading the whole URL back yields libcurl's normalised spelling of the address rather than the
  // input text.
  rc = curl_url_get(url.get(), CURLUPART_URL, &normalised, 0);
  if (rc != CURLUE_OK)
    return framework::make_error("invalid development server address \"" + owned +
                                 "\": " + curl_url_strerror(rc));
  std::string out(normalised);
  curl_free(normalised);
  return out;
}

// Parses a given text with the same rules as the compiled configuration but without caching; only
// the Config part is returned, and the version and package texts are dropped.
framework::Result<framework::Config> parse_config(std::string_view app_conf_json,
                                                  const DeploymentHosts& hosts) {
  auto document = parse_document(app_conf_json, hosts);
  if (!document) return std::move(document).take_error();
  return std::move(document).value().config;
}

// Returns a copy of the cached configuration.
framework::Config build_config() { return compiled().config; }

framework::ProductIdentity build_product_identity() {
  const Document& c = compiled();
  framework::ProductIdentity identity;
  // productName wins when set; otherwise the package name becomes the product's name.
  identity.name = c.config.product_name.value_or(c.package_name);
  identity.version = c.version;
  identity.authors = c.authors;
  identity.description = c.description;
  identity.package_name = c.package_name;
  return identity;
}

framework::WindowIcon default_window_icon() {
  // The icon is square: the same side length is passed as width and height.
  return framework::WindowIcon{std::span<const std::uint8_t>(generated::kWindowIconRgba),
                               generated::kWindowIconSide, generated::kWindowIconSide};
}

}  // namespace orvanel::context
