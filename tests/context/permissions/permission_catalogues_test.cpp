// The catalogues built from the embedded data: keys, counts, orders and the
// entries that break the per-command rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/permissions/build_permission_tables.h"

namespace {

using orvanel::framework::Json;
using namespace orvanel::framework::acl;

// Fixture that shares one set of tables across every test in the suite. The tables are built once
// in SetUpTestSuite, and tests read them only through the const accessors below.
class Catalogues : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so every test sees the same tables object that
  // s_tables holds.
  static void SetUpTestSuite() { s_tables = orvanel::context::build_permission_tables(); }
  static const PermissionTables& tables() { return *s_tables; }
  // Looks up a catalogue by key through find_catalogue and records a non-fatal failure that names
  // the key when it is absent.
  static const PermissionCatalogue& catalogue(std::string_view key) {
    const PermissionCatalogue* found = tables().find_catalogue(key);
    EXPECT_NE(found, nullptr) << key;
    return *found;
  }
  // Works like catalogue, but for one entry inside a catalogue; the failure message names both the
  // catalogue key and the entry identifier.
  static const PermissionEntry& entry(std::string_view key, std::string_view identifier) {
    const PermissionEntry* found = tables().find_entry(key, identifier);
    EXPECT_NE(found, nullptr) << key << " " << identifier;
    return *found;
  }
  // Collects the keys of any map of pairs in iteration order, so tests can compare the stored
  // order of entries or sets with an expected list.
  static std::vector<std::string> keys_of(const auto& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
  }

  // An inline static member, so it needs no definition outside the class. Holding a pointer to
  // const keeps the tables read-only for the tests.
  static inline std::shared_ptr<const PermissionTables> s_tables;
};

using Strings = std::vector<std::string>;

// Walks the catalogues in iteration order alongside the expected rows. A wrong order therefore
// shows up as a key mismatch at the position where it first happens.
TEST_F(Catalogues, KeysCountsAndOrder) {
  // One row per catalogue: its key, its entry count, the size of its default set (nullopt when it
  // has none) and its count of named sets.
  struct Expected {
    std::string key;
    std::size_t entries;
    std::optional<std::size_t> default_size;
    std::size_t sets;
  };
  // Rows are in byte order of key. "__app-acl__" comes first because '_' sorts before lowercase
  // letters, and "core" precedes "core:app" because a prefix sorts first.
  const std::vector<Expected> expected = {
      {"__app-acl__", 2, std::nullopt, 0},
      {"core", 0, 9, 0},
      {"core:app", 28, 7, 0},
      {"core:event", 8, 4, 0},
      {"core:image", 10, 5, 0},
      {"core:menu", 44, 22, 0},
      {"core:path", 16, 8, 0},
      {"core:resources", 2, 1, 0},
      {"core:tray", 22, 11, 0},
      {"core:webview", 36, 4, 0},
      {"core:window", 152, 26, 0},
      {"deep-link", 8, 1, 0},
      {"dialog", 10, 5, 0},
      {"fs", 136, 3, 151},
      {"http", 10, 5, 0},
      {"log", 2, 1, 0},
      {"notification", 32, 16, 0},
      {"opener", 7, 3, 0},
      {"process", 4, 2, 0},
      {"shell", 10, 1, 0},
      {"speech", 14, std::nullopt, 0},
  };
  // Fatal check, because the loop below advances `it` once per expected row and must not step past
  // the end of the map.
  ASSERT_EQ(tables().catalogues.size(), expected.size());
  std::size_t total = 0;
  auto it = tables().catalogues.begin();
  for (const Expected& want : expected) {
    const auto& [key, got] = *it++;
    EXPECT_EQ(key, want.key);
    EXPECT_EQ(got.entries.size(), want.entries) << key;
    EXPECT_EQ(got.sets.size(), want.sets) << key;
    // No catalogue in the embedded data carries a global scope schema.
    EXPECT_FALSE(got.global_scope_schema.has_value()) << key;
    // Fatal, so the dereference of default_size below happens only when both sides agree that a
    // default set exists.
    ASSERT_EQ(got.default_set.has_value(), want.default_size.has_value()) << key;
    if (got.default_set) {
      EXPECT_EQ(got.default_set->permissions.size(), *want.default_size) << key;
      EXPECT_EQ(got.default_set->identifier, "default");
    }
    total += got.entries.size();
  }
  // Sum of the entries column: 2+0+28+8+10+44+16+2+22+36+152+8+10+136+10+2+32+7+4+10+14 = 553.
  EXPECT_EQ(total, 553u);
}

// Checks every entry and set in every catalogue: each map key equals the stored identifier, and
// the optional metadata fields are all unset.
TEST_F(Catalogues, EveryEntryKeyIsItsIdentifierAndCarriesNoExtras) {
  std::size_t scoped = 0;
  for (const auto& [key, cat] : tables().catalogues) {
    for (const auto& [identifier, e] : cat.entries) {
      EXPECT_EQ(identifier, e.identifier);
      EXPECT_FALSE(e.description.has_value()) << identifier;
      EXPECT_FALSE(e.platforms.has_value()) << identifier;
      EXPECT_FALSE(e.version.has_value()) << identifier;
      EXPECT_FALSE(e.scope.deny.has_value()) << identifier;
      // An entry with an allow scope is a pure scope entry that names no commands. Only fs and
      // opener hold such entries.
      if (e.scope.allow) {
        ++scoped;
        EXPECT_TRUE(key == "fs" || key == "opener") << key;
        EXPECT_TRUE(e.commands.allow.empty() && e.commands.deny.empty()) << identifier;
      }
    }
    for (const auto& [identifier, group] : cat.sets) {
      EXPECT_EQ(identifier, group.identifier);
      EXPECT_EQ(group.description, "");
    }
  }
  // Counts the scoped entries of fs and opener together; opener's allow-default-urls is one of the
  // 76.
  EXPECT_EQ(scoped, 76u);
}

// Per-command entries name exactly one command. CamelCase identifiers keep their case, while
// hyphenated identifiers map to underscores: "allow-register-listener" names "register_listener".
TEST_F(Catalogues, PerCommandEntriesKeepCaseAndNameOneCommand) {
  EXPECT_EQ(entry("speech", "allow-checkCapability").commands.allow, Strings{"checkCapability"});
  EXPECT_EQ(entry("speech", "allow-isAvailable").commands.allow, Strings{"isAvailable"});
  EXPECT_EQ(entry("speech", "allow-register-listener").commands.allow,
            Strings{"register_listener"});
  // The 14 speech entries are an allow/deny pair for each of its 7 commands, listed in byte order
  // of identifier, so every allow- key precedes every deny- key.
  EXPECT_EQ(keys_of(catalogue("speech").entries),
            (Strings{"allow-cancel", "allow-checkCapability", "allow-isAvailable",
                     "allow-register-listener", "allow-remove-listener", "allow-start",
                     "allow-stop", "deny-cancel", "deny-checkCapability", "deny-isAvailable",
                     "deny-register-listener", "deny-remove-listener", "deny-start", "deny-stop"}));
  // A deny entry puts its command on the deny list only and leaves the allow list empty.
  const PermissionEntry& deny_version = entry("core:app", "deny-version");
  EXPECT_EQ(deny_version.commands.deny, Strings{"version"});
  EXPECT_TRUE(deny_version.commands.allow.empty());
  EXPECT_EQ(entry("core:app", "allow-framework-version").commands.allow,
            Strings{"framework_version"});
  EXPECT_EQ(entry("speech", "allow-start").commands.allow, Strings{"start"});
}

// Checks which catalogues have a default set, and that set members pointing into other catalogues
// are stored as full "catalogue:identifier" strings.
TEST_F(Catalogues, DefaultSetsAndReferences) {
  EXPECT_FALSE(catalogue("__app-acl__").default_set.has_value());
  EXPECT_FALSE(catalogue("speech").default_set.has_value());
  // "core" has no entries of its own. Its default set only refers to the other core catalogues'
  // defaults, in stored order rather than sorted order.
  EXPECT_TRUE(catalogue("core").entries.empty());
  EXPECT_EQ(catalogue("core").default_set->permissions,
            (Strings{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  // The split must locate core:app's default set, so the catalogue part keeps its inner colon and
  // the identifier is the text after the last colon.
  auto reference = split_reference("core:app:default");
  ASSERT_TRUE(reference);
  const PermissionGroup* app_default =
      tables().find_group(reference->catalogue, reference->identifier);
  ASSERT_NE(app_default, nullptr);
  EXPECT_EQ(app_default->permissions,
            (Strings{"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
                     "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
  EXPECT_EQ(app_default->description, "");
  EXPECT_FALSE(entry("core:app", "allow-version").description.has_value());
  // The deep-link default grants only allow-get-current, even though entries for register,
  // unregister and is-registered exist.
  EXPECT_EQ(catalogue("deep-link").default_set->permissions, Strings{"allow-get-current"});
  for (const char* id : {"allow-register", "allow-unregister", "allow-is-registered"})
    EXPECT_NE(tables().find_entry("deep-link", id), nullptr) << id;
}

// Application entries in "__app-acl__" list full command keys as they are: plugin commands as
// "plugin:<name>|<command>" and native commands by bare name.
TEST_F(Catalogues, ApplicationEntriesNameFullCommandKeys) {
  const PermissionEntry& speech = entry("__app-acl__", "allow-speech");
  EXPECT_EQ(speech.commands.allow,
            (Strings{"plugin:speech|checkCapability", "plugin:speech|start", "plugin:speech|stop",
                     "plugin:speech|cancel", "plugin:speech|isAvailable",
                     "plugin:speech|register_listener", "plugin:speech|remove_listener"}));
  const PermissionEntry& native = entry("__app-acl__", "allow-native-commands");
  // 25 commands. Indices 0 to 12 hold bare native names and plugin keys start at index 13, so the
  // two checks below pin that boundary.
  ASSERT_EQ(native.commands.allow.size(), 25u);
  EXPECT_EQ(native.commands.allow.front(), "get_desktop_arch");
  EXPECT_EQ(native.commands.allow[12], "sentry_test_event");
  EXPECT_EQ(native.commands.allow[13], "plugin:play-billing|queryProducts");
  EXPECT_EQ(native.commands.allow.back(), "plugin:apk-installer|clearUpdateDownload");
  EXPECT_TRUE(native.commands.deny.empty());
}

// fs entries that break the one-command rule, scope-only and empty entries, and the sets built
// from them.
TEST_F(Catalogues, FileSystemSpecials) {
  // allow-read-text-file-lines also grants its _next companion, but the matching deny entry names
  // only the base command.
  EXPECT_EQ(entry("fs", "allow-read-text-file-lines").commands.allow,
            (Strings{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(entry("fs", "deny-read-text-file-lines").commands.deny,
            Strings{"read_text_file_lines"});
  EXPECT_EQ(entry("fs", "allow-write-file").commands.allow,
            (Strings{"write_file", "open", "write"}));
  EXPECT_EQ(entry("fs", "deny-write-file").commands.deny, Strings{"write_file"});

  // read-all leaves out "size", while read-meta ends with it; read-dirs equals read-meta without
  // that last command.
  const auto& read_all = entry("fs", "read-all").commands.allow;
  const auto& read_meta = entry("fs", "read-meta").commands.allow;
  EXPECT_EQ(std::count(read_all.begin(), read_all.end(), "size"), 0);
  EXPECT_EQ(read_meta.back(), "size");
  Strings meta_without_size(read_meta.begin(), read_meta.end() - 1);
  EXPECT_EQ(entry("fs", "read-dirs").commands.allow, meta_without_size);
  EXPECT_EQ(entry("fs", "write-all").commands.allow.front(), "mkdir");
  const auto& write_files = entry("fs", "write-files").commands.allow;
  EXPECT_EQ(std::count(write_files.begin(), write_files.end(), "mkdir"), 0);
  EXPECT_EQ(entry("fs", "create-app-specific-dirs").commands.allow,
            (Strings{"mkdir", "scope-app-index"}));

  // These three entries carry neither commands nor scope; the two deny-webview entries appear
  // below only as members of deny-default.
  for (const char* empty : {"scope", "deny-webview-data-linux", "deny-webview-data-windows"}) {
    const PermissionEntry& e = entry("fs", empty);
    EXPECT_TRUE(e.commands.allow.empty() && e.commands.deny.empty() && !e.scope.allow) << empty;
  }
  EXPECT_EQ(
      catalogue("fs").default_set->permissions,
      (Strings{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(tables().find_group("fs", "deny-default")->permissions,
            (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
}

// Extracts the "path" of each allow-scope value and checks that each value is an object with
// exactly that one member. The caller must pass an entry whose scope.allow is set.
std::vector<std::string> paths_of(const PermissionEntry& e) {
  std::vector<std::string> paths;
  for (const Json& value : *e.scope.allow) {
    EXPECT_EQ(value.size(), 1u);
    paths.push_back(value.at("path").get<std::string>());
  }
  return paths;
}

TEST_F(Catalogues, FileSystemDirectoryScopesAndSets) {
  EXPECT_EQ(paths_of(entry("fs", "scope-document")), (Strings{"$DOCUMENT", "$DOCUMENT/*"}));
  EXPECT_EQ(paths_of(entry("fs", "scope-document-index")), Strings{"$DOCUMENT"});
  EXPECT_EQ(paths_of(entry("fs", "scope-document-recursive")),
            (Strings{"$DOCUMENT", "$DOCUMENT/**"}));
  EXPECT_EQ(paths_of(entry("fs", "scope-app-index")),
            (Strings{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(paths_of(entry("fs", "scope-app")),
            (Strings{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                     "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths_of(entry("fs", "scope-app-recursive")).size(), 10u);
  EXPECT_EQ(paths_of(entry("fs", "scope-video-recursive")), (Strings{"$VIDEO", "$VIDEO/**"}));

  // These sets pair one command entry with one scope entry, in that order.
  EXPECT_EQ(tables().find_group("fs", "allow-document-meta")->permissions,
            (Strings{"read-meta", "scope-document-index"}));
  EXPECT_EQ(tables().find_group("fs", "allow-document-meta-recursive")->permissions,
            (Strings{"read-meta", "scope-document-recursive"}));
  EXPECT_EQ(tables().find_group("fs", "allow-app-read")->permissions,
            (Strings{"read-all", "scope-app"}));
  EXPECT_EQ(entry("fs", "read-all").commands.allow.size(), 14u);

  // The order agrees with byte order of keys: '-' (0x2D) sorts before 'c', so
  // allow-app-write-recursive precedes allow-appcache-meta.
  const auto set_keys = keys_of(catalogue("fs").sets);
  // Returns the index of the key, or set_keys.size() when it is absent.
  auto position = [&](const std::string& key) {
    return std::find(set_keys.begin(), set_keys.end(), key) - set_keys.begin();
  };
  EXPECT_LT(position("allow-app-write-recursive"), position("allow-appcache-meta"));
  EXPECT_EQ(set_keys.back(), "deny-default");
}

// Covers opener's URL-scope entry and default set, and shell's default, which grants only
// allow-open although execute, spawn, kill and stdin-write entries exist.
TEST_F(Catalogues, OpenerAndShell) {
  const PermissionEntry& urls = entry("opener", "allow-default-urls");
  ASSERT_TRUE(urls.scope.allow);
  Strings texts;
  // Each value in this scope is an object with a "url" member.
  for (const Json& value : *urls.scope.allow) texts.push_back(value.at("url").get<std::string>());
  EXPECT_EQ(texts, (Strings{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(urls.commands.allow.empty());
  EXPECT_EQ(catalogue("opener").default_set->permissions,
            (Strings{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  EXPECT_NE(tables().find_entry("opener", "allow-open-path"), nullptr);
  EXPECT_EQ(catalogue("shell").default_set->permissions, Strings{"allow-open"});
  for (const char* id : {"allow-execute", "allow-spawn", "allow-kill", "allow-stdin-write"})
    EXPECT_NE(tables().find_entry("shell", id), nullptr) << id;
}

}  // namespace
