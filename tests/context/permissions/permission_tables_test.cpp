// The capability "default" resolved into the tables, and the resolver's rules
// on small catalogues of their own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "context/permissions/capability_resolver.h"
#include "context/permissions/catalogue_builder.h"

namespace {

using orvanel::framework::Json;
using namespace orvanel::framework::acl;
using Strings = std::vector<std::string>;

// Calls build_permission_tables on each use, so each test holds its own pointer to resolved
// tables.
std::shared_ptr<const PermissionTables> fresh_tables() {
  return orvanel::context::build_permission_tables();
}

// Prepends the prefix to each name; for example, "plugin:log|" with "log" gives "plugin:log|log".
Strings with_prefix(const std::string& prefix, const Strings& names) {
  Strings keys;
  for (const std::string& name : names) keys.push_back(prefix + name);
  return keys;
}

// Every allowed key, grouped as the application sees them.
std::set<std::string> expected_keys() {
  // Bare native commands come first, then one group per plugin. Order inside the groups does not
  // matter, because every name ends up in a std::set.
  std::vector<Strings> groups = {
      {"download_apk", "find_kindle_clippings", "get_desktop_arch", "inspect_apk_download",
       "read_kindle_clippings_file", "sentry_disable", "sentry_enable", "sentry_status",
       "sentry_test_event", "tts_get_voices", "tts_is_available", "tts_speak", "tts_stop"},
      with_prefix("plugin:android-utility|", {"savePosterToGallery", "saveReportToDownloads"}),
      with_prefix("plugin:apk-installer|",
                  {"clearUpdateDownload", "getUpdateDownloadState", "installApk",
                   "startSystemUpdateDownload", "startUpdateDownload"}),
      with_prefix("plugin:play-billing|", {"getBillingDiagnostics", "getPurchaseStatus",
                                           "purchaseProduct", "queryProducts", "restorePurchases"}),
      with_prefix("plugin:speech|", {"cancel", "checkCapability", "isAvailable",
                                     "register_listener", "remove_listener", "start", "stop"}),
      with_prefix("plugin:app|", {"bundle_type", "identifier", "name", "register_listener",
                                  "remove_listener", "version", "framework_version"}),
      with_prefix("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}),
      with_prefix("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}),
      with_prefix("plugin:menu|", {"append",
                                   "create_default",
                                   "get",
                                   "insert",
                                   "is_checked",
                                   "is_enabled",
                                   "items",
                                   "new",
                                   "popup",
                                   "prepend",
                                   "remove",
                                   "remove_at",
                                   "set_accelerator",
                                   "set_as_app_menu",
                                   "set_as_help_menu_for_nsapp",
                                   "set_as_window_menu",
                                   "set_as_windows_menu_for_nsapp",
                                   "set_checked",
                                   "set_enabled",
                                   "set_icon",
                                   "set_text",
                                   "text"}),
      with_prefix("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join",
                                   "normalize", "resolve", "resolve_directory"}),
      with_prefix("plugin:resources|", {"close"}),
      with_prefix("plugin:tray|",
                  {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                   "set_tooltip", "set_visible"}),
      with_prefix("plugin:webview|", {"get_all_webviews", "internal_toggle_devtools",
                                      "webview_position", "webview_size"}),
      with_prefix("plugin:window|", {"available_monitors",
                                     "current_monitor",
                                     "cursor_position",
                                     "get_all_windows",
                                     "inner_position",
                                     "inner_size",
                                     "internal_toggle_maximize",
                                     "is_always_on_top",
                                     "is_closable",
                                     "is_decorated",
                                     "is_enabled",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "monitor_from_point",
                                     "outer_position",
                                     "outer_size",
                                     "primary_monitor",
                                     "scale_factor",
                                     "theme",
                                     "title"}),
      with_prefix("plugin:deep-link|", {"get_current"}),
      with_prefix("plugin:dialog|", {"ask", "confirm", "message", "open", "save"}),
      with_prefix("plugin:fs|",
                  {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
                   "read_text_file_lines", "read_text_file_lines_next", "remove", "scope-app-index",
                   "scope-app-recursive", "write", "write_file"}),
      with_prefix("plugin:http|",
                  {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}),
      with_prefix("plugin:log|", {"log"}),
      with_prefix("plugin:notification|",
                  {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                   "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                   "permission_state", "register_action_types", "register_listener",
                   "remove_active", "request_permission", "show"}),
      with_prefix("plugin:opener|", {"open_path", "open_url", "reveal_item_in_dir"}),
      with_prefix("plugin:process|", {"exit", "restart"}),
      with_prefix("plugin:shell|", {"execute", "open"}),
  };
  // The set sorts the keys and drops duplicates, so the comparison with the resolved keys ignores
  // order; order is checked separately in the test below.
  std::set<std::string> keys;
  for (const Strings& group : groups) keys.insert(group.begin(), group.end());
  return keys;
}

// allowed_commands iterates in byte order of key. The test checks the key set as a whole, then
// pins positions and the plugin order.
TEST(ResolvedTables, AllowedKeysInByteOrder) {
  auto tables = fresh_tables();
  const auto& allowed = tables->allowed_commands;
  std::set<std::string> got;
  Strings ordered;
  for (const auto& [key, grants] : allowed) {
    got.insert(key);
    ordered.push_back(key);
  }
  EXPECT_EQ(got, expected_keys());
  // 168 = 13 native commands plus the plugin groups
  // (2+5+5+7+7+4+5+22+8+1+11+4+26+1+5+13+5+1+16+3+2+2).
  ASSERT_EQ(ordered.size(), 168u);
  // "plugin:" keys fall between "inspect_apk_download" and "read_kindle_clippings_file" because
  // 'p' sorts between 'i' and 'r'. So only four native keys precede them.
  EXPECT_EQ(Strings(ordered.begin(), ordered.begin() + 5),
            (Strings{"download_apk", "find_kindle_clippings", "get_desktop_arch",
                     "inspect_apk_download", "plugin:android-utility|savePosterToGallery"}));
  // The nine native keys after the plugins (read_kindle_clippings_file, four sentry_, four tts_)
  // fill indices 159 to 167, so index 158 is the last plugin key.
  EXPECT_EQ(ordered[158], "plugin:window|title");
  EXPECT_EQ(ordered[159], "read_kindle_clippings_file");
  EXPECT_EQ(ordered.back(), "tts_stop");

  // The plugins follow one another in byte order of their names.
  Strings plugins;
  // The plugin name is the text between "plugin:" (7 characters) and '|'. Consecutive repeats
  // collapse, so each plugin appears once when its keys are contiguous.
  for (const std::string& key : ordered) {
    if (!key.starts_with("plugin:")) continue;
    std::string plugin = key.substr(7, key.find('|') - 7);
    if (plugins.empty() || plugins.back() != plugin) plugins.push_back(plugin);
  }
  // Sorting runs byte by byte within the name: "android-utility" precedes "apk-installer" ('n' <
  // 'p'), which precedes "app" ('k' < 'p').
  EXPECT_EQ(plugins, (Strings{"android-utility", "apk-installer", "app",          "deep-link",
                              "dialog",          "event",         "fs",           "http",
                              "image",           "log",           "menu",         "notification",
                              "opener",          "path",          "play-billing", "process",
                              "resources",       "shell",         "speech",       "tray",
                              "webview",         "window"}));
  auto position = [&](const std::string& key) {
    return std::find(ordered.begin(), ordered.end(), key);
  };
  // The full key is compared, so "apk-installer|..." sorts before "app|..." at the third letter,
  // whatever follows the '|'.
  EXPECT_LT(position("plugin:apk-installer|clearUpdateDownload"),
            position("plugin:app|bundle_type"));
}

// Checks every resolved key: each grant targets window "main" with no webviews and a local
// context. Keys then fall into four classes by grant count and scope ids.
TEST(ResolvedTables, GrantsPerKey) {
  auto tables = fresh_tables();
  // Keys granted twice, with neither grant scoped.
  const std::set<std::string> doubled_plain = {
      "plugin:dialog|ask", "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save",
      "plugin:fs|exists",  "plugin:fs|mkdir",       "plugin:fs|read_file"};
  // Keys whose first grant carries a scope id and whose second carries none; ids 1 to 4 are handed
  // out in the order the commands are met.
  const std::map<std::string, std::uint64_t> scoped_then_plain = {
      {"plugin:http|fetch", 1},
      {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4}};
  // Keys with a single grant that carries a scope id; they take ids 5 to 7.
  const std::map<std::string, std::uint64_t> scoped_only = {{"plugin:http|fetch_cancel_body", 5},
                                                            {"plugin:shell|execute", 6},
                                                            {"plugin:opener|open_path", 7}};
  std::size_t grants_total = 0, scoped_total = 0, one = 0, two = 0;
  for (const auto& [key, grants] : tables->allowed_commands) {
    grants_total += grants.size();
    (grants.size() == 1 ? one : two) += 1;
    for (const CommandGrant& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 1u) << key;
      EXPECT_EQ(grant.windows[0].text(), "main");
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_EQ(grant.context.kind, GrantContext::Kind::local);
      scoped_total += grant.scope_id ? 1 : 0;
    }
    if (doubled_plain.contains(key)) {
      ASSERT_EQ(grants.size(), 2u) << key;
      EXPECT_FALSE(grants[0].scope_id || grants[1].scope_id) << key;
    } else if (auto found = scoped_then_plain.find(key); found != scoped_then_plain.end()) {
      ASSERT_EQ(grants.size(), 2u) << key;
      EXPECT_EQ(grants[0].scope_id, found->second) << key;
      EXPECT_FALSE(grants[1].scope_id) << key;
    } else if (auto only = scoped_only.find(key); only != scoped_only.end()) {
      ASSERT_EQ(grants.size(), 1u) << key;
      EXPECT_EQ(grants[0].scope_id, only->second) << key;
    } else {
      ASSERT_EQ(grants.size(), 1u) << key;
      EXPECT_FALSE(grants[0].scope_id) << key;
    }
  }
  // 179 = 157 keys × 1 + 11 keys × 2. The 11 doubled keys are the 7 plain ones plus the 4
  // scoped-then-plain ones, and the 7 scoped grants are 4 + 3.
  EXPECT_EQ(grants_total, 179u);
  EXPECT_EQ(scoped_total, 7u);
  EXPECT_EQ(one, 157u);
  EXPECT_EQ(two, 11u);
  // The default capability denies nothing, and the application catalogue counts as present.
  EXPECT_TRUE(tables->denied_commands.empty());
  EXPECT_TRUE(tables->has_app_catalogue);
  // These commands exist in the catalogues but are not granted by the default capability, so
  // find_allowed returns nullptr for them.
  for (const char* absent :
       {"plugin:fs|copy_file", "plugin:shell|spawn", "plugin:window|close",
        "plugin:window|set_title", "plugin:deep-link|register", "plugin:fs|write_text_file"})
    EXPECT_EQ(tables->find_allowed(absent), nullptr) << absent;
}

// Reads one string member from each JSON object, keeping the order of the values.
Strings members(const std::vector<Json>& values, const char* key) {
  Strings texts;
  for (const Json& value : values) texts.push_back(value.at(key).get<std::string>());
  return texts;
}

// command_scopes is keyed by scope id and iterates from 1 with no gaps, matching the scope_id
// values seen in GrantsPerKey.
TEST(ResolvedTables, CommandScopes) {
  auto tables = fresh_tables();
  ASSERT_EQ(tables->command_scopes.size(), 7u);
  std::uint64_t expected_id = 1;
  for (const auto& [id, lists] : tables->command_scopes) {
    EXPECT_EQ(id, expected_id++);
    EXPECT_TRUE(lists.deny.empty());
  }
  const Strings urls = {
      "http://localhost:*", "http://127.0.0.1:*", "http://10.0.2.2:*", "http://192.168.*.*:*",
      "http://10.*.*.*:*",  "http://172.*.*.*:*", "https://*"};
  // Ids 1 to 5 belong to the http commands, per the id maps in GrantsPerKey, and all hold the same
  // URL list.
  for (std::uint64_t id = 1; id <= 5; ++id) {
    EXPECT_EQ(members(tables->command_scopes.at(id).allow, "url"), urls) << id;
    // Each id holds its own copy.
    if (id > 1) {
      // Compares addresses, not contents, so equal lists stored under different ids still pass
      // only if they are distinct objects.
      EXPECT_NE(&tables->command_scopes.at(id).allow, &tables->command_scopes.at(1).allow);
    }
  }
  // Id 6 belongs to shell's execute. Each value is an object whose members, in iteration order,
  // are exactly args, cmd and name, with args set to true.
  const auto& shell = tables->command_scopes.at(6).allow;
  ASSERT_EQ(shell.size(), 7u);
  for (const Json& value : shell) {
    Strings keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"args", "cmd", "name"}));
    EXPECT_EQ(value.at("args"), Json(true));
  }
  EXPECT_EQ(
      members(shell, "name"),
      (Strings{"ebook-convert-macos-app", "ebook-convert-macos-homebrew",
               "ebook-convert-macos-local", "ebook-convert-linux-bin", "ebook-convert-linux-local",
               "ebook-convert-windows-default", "ebook-convert-windows-x86"}));
  EXPECT_EQ(members(shell, "cmd"),
            (Strings{"/Applications/calibre.app/Contents/MacOS/ebook-convert",
                     "/opt/homebrew/bin/ebook-convert", "/usr/local/bin/ebook-convert",
                     "/usr/bin/ebook-convert", "/usr/local/bin/ebook-convert",
                     "C:\\Program Files\\Calibre2\\ebook-convert.exe",
                     "C:\\Program Files (x86)\\Calibre2\\ebook-convert.exe"}));
  // Id 7 belongs to opener's open_path and allows one recursive path.
  EXPECT_EQ(members(tables->command_scopes.at(7).allow, "path"), Strings{"$APPCACHE/**"});
}

// Only fs and opener have global scopes. Each command scope id gets one cache, and the global
// cache also exists; all of them start empty after building.
TEST(ResolvedTables, GlobalScopesAndCaches) {
  auto tables = fresh_tables();
  ASSERT_EQ(tables->global_scopes.size(), 2u);
  const ScopeLists& fs = tables->global_scopes.at("fs");
  EXPECT_EQ(members(fs.allow, "path"),
            (Strings{"$APPDATA", "$APPDATA/**", "$APPCACHE", "$APPCACHE/**", "$DOCUMENT",
                     "$DOCUMENT/**", "$DOWNLOAD", "$DOWNLOAD/**"}));
  EXPECT_TRUE(fs.deny.empty());
  const ScopeLists& opener = tables->global_scopes.at("opener");
  EXPECT_EQ(members(opener.allow, "url"), (Strings{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
  // A catalogue without a global scope yields nullptr, not an empty entry.
  EXPECT_EQ(tables->find_global_scope("__app-acl__"), nullptr);

  std::vector<std::uint64_t> cache_ids;
  for (const auto& [id, cache] : tables->scope_caches) {
    cache_ids.push_back(id);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->size(), 0u);
  }
  EXPECT_EQ(cache_ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(tables->global_scope_cache, nullptr);
  EXPECT_EQ(tables->global_scope_cache->size(), 0u);
}

// A small world to show the resolver's rules one by one.
class Resolver : public ::testing::Test {
 protected:
  // Builds a small world. "alpha" has two commands, a default set that pulls in group's default, a
  // scope-only entry and a set "loop" that contains itself. "group" has one command and a default
  // that refers back to alpha:allow-one. One app entry allows "mine" and denies "theirs". Only the
  // catalogues are filled; the resolution tables start empty.
  void SetUp() override {
    Json data = Json::parse(R"({
      "alpha": {"commands": ["one", "two_words"], "default": ["allow-one", "group:default"],
                "scope_entries": {"scope-here": [{"path": "$APPDATA"}]}, "sets": {"loop": ["loop"]}},
      "group": {"commands": ["three"], "default": ["allow-three", "alpha:allow-one"]}
    })");
    std::vector<Json> app = {Json::parse(
        R"({"identifier": "allow-mine", "commands": {"allow": ["mine"], "deny": ["theirs"]}})")};
    auto catalogues = orvanel::context::build_catalogues(data, app);
    // build_catalogues returns a result whose error text is printed when the build fails.
    ASSERT_TRUE(catalogues) << catalogues.error();
    m_tables.catalogues = std::move(*catalogues);
  }

  // Wraps the given permissions array in a capability for window "main" with a local context, and
  // resolves it into m_tables, which accumulates grants.
  orvanel::framework::Result<void> resolve(const char* permissions) {
    Json capability = {{"identifier", "test"}, {"windows", {"main"}}, {"local", true}};
    capability["permissions"] = Json::parse(permissions);
    return orvanel::context::resolve_capability(capability, m_tables);
  }

  PermissionTables m_tables;
};

// No deduplication: reaching allow-one through two sets adds a second grant. two_words is never
// granted, so the map holds exactly 2 keys.
TEST_F(Resolver, SetsExpandInStoredOrderAndRepeatsDoubleGrants) {
  ASSERT_TRUE(resolve(R"(["alpha:default"])").ok());
  // alpha:default = allow-one, then group:default = allow-three, alpha:allow-one.
  EXPECT_EQ(m_tables.allowed_commands.at("plugin:alpha|one").size(), 2u);
  EXPECT_EQ(m_tables.allowed_commands.at("plugin:group|three").size(), 1u);
  EXPECT_EQ(m_tables.allowed_commands.size(), 2u);
}

// A scope object on a set applies to each command the set expands to, and each gets its own id.
// Three gets 1 and one gets 2 through group:default. The plain "alpha:allow-one" then adds an
// unscoped grant, and two_words gets id 3, with a deny-only list.
TEST_F(Resolver, ScopeValuesGiveOneIdPerCommandInOrderMet) {
  ASSERT_TRUE(resolve(R"([{"identifier": "group:default", "allow": [{"url": "https://*"}]},
                          "alpha:allow-one",
                          {"identifier": "alpha:allow-two-words", "deny": [{"url": "x:*"}]}])")
                  .ok());
  EXPECT_EQ(m_tables.allowed_commands.at("plugin:group|three")[0].scope_id, 1u);
  const auto& one = m_tables.allowed_commands.at("plugin:alpha|one");
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0].scope_id, 2u);
  EXPECT_FALSE(one[1].scope_id);
  EXPECT_EQ(m_tables.allowed_commands.at("plugin:alpha|two_words")[0].scope_id, 3u);
  EXPECT_EQ(m_tables.command_scopes.at(3).deny.size(), 1u);
  EXPECT_TRUE(m_tables.command_scopes.at(3).allow.empty());
}

// scope-here names no commands, so its values go into global_scopes under catalogue "alpha" and no
// command scope id is allocated. The unqualified "allow-mine" resolves in the app catalogue; its
// names are used as keys as-is, and its deny list lands in denied_commands.
TEST_F(Resolver, ScopeWithoutCommandsGoesGlobalAndDenyGoesToDenied) {
  ASSERT_TRUE(resolve(R"(["alpha:scope-here", "allow-mine"])").ok());
  ASSERT_EQ(m_tables.global_scopes.size(), 1u);
  EXPECT_EQ(m_tables.global_scopes.at("alpha").allow.size(), 1u);
  EXPECT_TRUE(m_tables.command_scopes.empty());
  EXPECT_EQ(m_tables.allowed_commands.count("mine"), 1u);
  EXPECT_EQ(m_tables.denied_commands.count("theirs"), 1u);
}

// Cases: an unknown catalogue, an unknown entry, an unknown app permission, a set that contains
// itself, a number item, and an object with an extra member. Each must make resolution fail.
TEST_F(Resolver, BadReferencesFail) {
  for (const char* permissions :
       {R"(["nowhere:default"])", R"(["alpha:allow-nothing"])", R"(["no-such-app-permission"])",
        R"(["alpha:loop"])", R"([42])", R"([{"identifier": "alpha:allow-one", "extra": []}])"}) {
    // Each case gets fresh tables that copy only the catalogues, so whatever one case resolves
    // cannot reach the next.
    PermissionTables tables;
    tables.catalogues = m_tables.catalogues;
    Json capability = {{"windows", {"main"}}, {"permissions", Json::parse(permissions)}};
    EXPECT_FALSE(orvanel::context::resolve_capability(capability, tables).ok()) << permissions;
  }
}

// Cases: a misspelled member name, a non-string command, a repeated command, and an unrecognised
// member. build_catalogues must reject each with no app entries given.
TEST(CatalogueData, MalformedDataFails) {
  for (const char* data : {R"({"x": {"comands": []}})", R"({"x": {"commands": [1]}})",
                           R"({"x": {"commands": ["a", "a"]}})",
                           R"({"x": {"commands": ["a"], "allow_also": {"allow-b": ["b"]}}})"}) {
    EXPECT_FALSE(orvanel::context::build_catalogues(Json::parse(data), {}).ok()) << data;
  }
}

}  // namespace
