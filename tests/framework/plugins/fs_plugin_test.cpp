// The file-system plugin behind the real bridge routing, the real access
// check and the application's own permission tables, on real files and
// symbolic links in a temporary home directory.
#include "framework/plugins/fs_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/permissions/build_permission_tables.h"
#include "framework/acl/access_check.h"
#include "framework/bridge.h"
#include "framework/plugins/bridge_harness.h"
#include "support/call_recorder.h"
#include "support/temp_files.h"

namespace orvanel::framework::plugins {
namespace {

namespace fs = std::filesystem;

// A home directory of the test's own with the application's folders in it.
class TempHome {
 public:
  // The loop below creates only data, cache, config, document and download; home comes into being
  // as their common parent, and the log path is only named. For example, data becomes
  // <root>/home/.local/share/com.orvanel.nuvell.
  TempHome() : m_root("orvanel-fs") {
    dirs.home = m_root / "home";
    dirs.data = dirs.home / ".local/share/com.orvanel.nuvell";
    dirs.cache = dirs.home / ".cache/com.orvanel.nuvell";
    dirs.config = dirs.home / ".config/com.orvanel.nuvell";
    dirs.log = dirs.data / "logs";
    dirs.document = dirs.home / "Documents";
    dirs.download = dirs.home / "Downloads";
    // The loop walks pointers so the paths in `dirs` are not copied. create_directories also makes
    // every missing parent directory on the way.
    for (const fs::path* dir :
         {&dirs.data, &dirs.cache, &dirs.config, &dirs.document, &dirs.download})
      fs::create_directories(*dir);
  }

  // Creating the parent first lets tests place files at any depth, such as "a/b/c/deep.txt".
  // Binary mode keeps "\r\n" byte for byte, which the line-reader test relies on. The temporary
  // stream is flushed and closed at the end of the statement, so the file is complete before the
  // next line runs.
  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // The paths a Harness is built from. The Harness copies them, so a test may change its own copy
  // afterwards.
  AppDirs dirs;

 private:
  // This member is declared after `dirs` but is set in the initializer list. The constructor body
  // only reads it once every member exists, so the declaration order does no harm.
  testing::TempDir m_root;
};

// Sets up exactly one fs plugin on the bridge that BridgeCalls provides. If setup fails,
// construction throws, so a broken setup fails the test here and not in some later call.
class Harness : public testing::BridgeCalls {
 public:
  // `settings`: the plugin's member of the configuration; null leaves it out.
  Harness(const AppDirs& dirs, const Json& settings = Json{{"requireLiteralLeadingDot", false}})
      : BridgeCalls("fs", 10), m_dirs(dirs) {
    // A null `settings` leaves the "fs" key out of the configuration entirely, which
    // FsScope.LeadingDotNeedsTheSetting depends on. The default value lets scope wildcards match
    // dot names, which is why "$APPDATA/.hidden" is admitted elsewhere.
    if (!settings.is_null()) m_config.plugins["fs"] = nlohmann::json::parse(settings.dump());
    auto plugin = make_fs_plugin();
    // The context refers to this Harness's own members, which live as long as the plugin does. The
    // last argument takes a function and discards it without running it.
    PluginContext context{m_config,       m_package, m_dirs,
                          bridge().app(), nullptr,   [](std::function<void()>) {}};
    // A false result from setup means the plugin must not be added to the bridge.
    if (!plugin->setup(context)) throw std::runtime_error("fs setup failed");
    bridge().add_plugin(std::move(plugin));
  }

 private:
  // A copy, so a caller's AppDirs can go out of scope or change per loop iteration without
  // affecting this plugin.
  AppDirs m_dirs;
  Config m_config;
  ProductIdentity m_package;
};

using testing::error_of;
using testing::value_of;

// Builds a binary request: a 4-byte big-endian length of the header's JSON text, then that text,
// then the raw bytes. For example, {"path":"$DOWNLOAD/blob.bin"} is 29 characters, so the prefix
// is 00 00 00 1D and the payload holds 4 + 29 + 300 = 333 bytes.
std::vector<std::uint8_t> framed(const Json& header, const std::vector<std::uint8_t>& data) {
  std::string text = header.dump();
  std::vector<std::uint8_t> payload;
  payload.reserve(4 + text.size() + data.size());
  // The highest byte comes first. Each cast keeps only the low 8 bits of the shifted size.
  for (int shift : {24, 16, 8, 0})
    payload.push_back(static_cast<std::uint8_t>(text.size() >> shift));
  payload.insert(payload.end(), text.begin(), text.end());
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

TEST(FsRoundTrip, WriteReadListRemove) {
  TempHome home;
  Harness fs_calls(home.dirs);

  // Text through JSON, with a base directory and a new folder.
  EXPECT_EQ(
      value_of(fs_calls.call(
          "mkdir", Json{{"path", "books/2024"}, {"baseDir", "AppData"}, {"recursive", true}})),
      nullptr);
  // The "$APPDATA" prefix and baseDir "AppData" must name the same directory: the file written
  // here is read back below through the base directory.
  EXPECT_EQ(value_of(fs_calls.call(
                "write_file", Json{{"path", "$APPDATA/books/2024/a.json"}, {"data", "{\"x\":1}"}})),
            nullptr);
  EXPECT_EQ(value_of(fs_calls.call("read_text_file",
                                   Json{{"path", "books/2024/a.json"}, {"baseDir", "AppData"}})),
            "{\"x\":1}");

  // Bytes as a framed payload, read back as raw bytes; then appended as a JSON array.
  std::vector<std::uint8_t> bytes(300);
  // The multiplication wraps modulo 256, so the bytes cover the whole range; for example, i = 37
  // gives 259, which is stored as 3.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(
      value_of(fs_calls.call("write_file", framed(Json{{"path", "$DOWNLOAD/blob.bin"}}, bytes))),
      nullptr);
  // A JSON array of numbers is another way to send bytes. With append set, the two bytes 0 and 255
  // go after the 300 already written.
  EXPECT_EQ(value_of(fs_calls.call(
                "write_file",
                Json{{"path", "$DOWNLOAD/blob.bin"}, {"data", {0, 255}}, {"append", true}})),
            nullptr);
  // A binary read answers with raw bytes (ok_byte_array), not with a JSON value.
  auto read = fs_calls.call("read_file", Json{{"path", "$DOWNLOAD/blob.bin"}});
  ASSERT_EQ(read.kind, InvokeResponse::Kind::ok_byte_array);
  // The expected contents grow by the two appended bytes, to 302 in all.
  bytes.push_back(0);
  bytes.push_back(255);
  EXPECT_EQ(read.bytes, bytes);

  EXPECT_EQ(value_of(fs_calls.call("exists", Json{{"path", "$DOWNLOAD/blob.bin"}})), true);
  EXPECT_EQ(value_of(fs_calls.call("exists", Json{{"path", "$DOWNLOAD/none.bin"}})), false);
  // With createNew, an existing file is refused instead of overwritten.
  EXPECT_NE(error_of(fs_calls.call(
                         "write_file",
                         Json{{"path", "$DOWNLOAD/blob.bin"}, {"data", "x"}, {"createNew", true}}))
                .find("File exists"),
            std::string::npos);

  // The listing holds one entry, because "books" contains only the folder made above.
  auto listing = value_of(fs_calls.call("read_dir", Json{{"path", "$APPDATA/books"}}));
  EXPECT_EQ(
      listing,
      Json::parse(R"([{"name":"2024","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  // A directory that is not empty cannot be removed without "recursive".
  EXPECT_NE(
      error_of(fs_calls.call("remove", Json{{"path", "$APPDATA/books"}})).find("cannot remove"),
      std::string::npos);
  EXPECT_EQ(
      value_of(fs_calls.call("remove", Json{{"path", "$APPDATA/books"}, {"recursive", true}})),
      nullptr);
  EXPECT_FALSE(fs::exists(home.dirs.data / "books"));
  // A plain file needs no "recursive" flag to be removed.
  EXPECT_EQ(value_of(fs_calls.call("remove", Json{{"path", "$DOWNLOAD/blob.bin"}})), nullptr);
  EXPECT_FALSE(fs::exists(home.dirs.download / "blob.bin"));
}

TEST(FsRoundTrip, OpenFileTakesWritesInOrder) {
  TempHome home;
  Harness fs_calls(home.dirs);
  // The handle for later writes must be an unsigned number, which is what ASSERT_TRUE checks.
  auto rid = value_of(fs_calls.call(
      "open", Json{{"path", "$APPCACHE/log.txt"}, {"write", true}, {"create", true}}));
  ASSERT_TRUE(rid.is_number_unsigned());

  // Sent without waiting: they must still land in call order.
  std::vector<std::shared_ptr<testing::CallRecorder>> writes;
  std::string expected;
  // Even rounds send JSON and odd rounds send framed bytes, so both encodings must share one
  // ordering on the same handle.
  for (int i = 0; i < 50; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    expected += line;
    if (i % 2 == 0)
      writes.push_back(fs_calls.start("write", Json{{"rid", rid}, {"data", line}}));
    else
      writes.push_back(
          fs_calls.start("write", framed(Json{{"rid", rid}}, {line.begin(), line.end()})));
  }
  // Every write must have answered without error before the file is read, or the comparison could
  // see a partial file.
  for (auto& write : writes) {
    ASSERT_TRUE(write->wait_for(1));
    EXPECT_FALSE(write->only().is_error()) << write->only().json_text;
  }
  // The file must equal the lines joined in the order they were started.
  EXPECT_EQ(testing::read_file(home.dirs.cache / "log.txt"), expected);
  // A handle that was never issued is rejected with its number in the message.
  EXPECT_EQ(error_of(fs_calls.call("write", Json{{"rid", 987654}, {"data", "x"}})),
            "unknown file 987654");
}

TEST(FsRoundTrip, TextLinesInBatches) {
  TempHome home;
  Harness fs_calls(home.dirs);
  std::string text;
  // Every third row (i % 3 == 0) ends in "\r\n". The check on lines[3] shows that the reader
  // strips the carriage return as well as the newline.
  for (int i = 0; i < 2500; ++i) text += "row " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  text += "last without newline";
  TempHome::write(home.dirs.document / "rows.txt", text);

  auto rid = value_of(fs_calls.call("read_text_file_lines", Json{{"path", "$DOCUMENT/rows.txt"}}));
  std::vector<std::string> lines;
  bool done = false;
  int batches = 0;
  // The cap of 10 batches stops a reader that never reports done from looping forever. Reaching
  // 2501 lines within 10 batches also means kLinesPerBatch is at least 251.
  while (!done && batches < 10) {
    auto batch = value_of(fs_calls.call("read_text_file_lines_next", Json{{"rid", rid}}));
    EXPECT_LE(batch["lines"].size(), kLinesPerBatch);
    for (const auto& line : batch["lines"]) lines.push_back(line.get<std::string>());
    done = batch["done"].get<bool>();
    ++batches;
  }
  ASSERT_TRUE(done);
  // 2500 rows plus the final line that has no newline.
  ASSERT_EQ(lines.size(), 2501u);
  EXPECT_EQ(lines[0], "row 0");
  EXPECT_EQ(lines[3], "row 3");
  EXPECT_EQ(lines[2500], "last without newline");
  // The reader is released at its end.
  EXPECT_EQ(error_of(fs_calls.call("read_text_file_lines_next", Json{{"rid", rid}})),
            "unknown line reader " + rid.dump());
}

// What the scope admits, decided through "exists" (true/false when admitted,
// "forbidden path" when not).
TEST(FsScope, AdmitsTheFourDirectoriesAndNothingElse) {
  TempHome home;
  const AppDirs& dirs = home.dirs;
  TempHome::write(dirs.data / "a/b/c/deep.txt", "deep");
  TempHome::write(dirs.data / ".hidden", "dot");
  TempHome::write(dirs.data / ".config/.state/x.json", "{}");
  TempHome::write(dirs.home / "notes.txt", "private");
  TempHome::write(dirs.config / "settings.json", "{}");
  // link-out leads from data to home (outside the scope), link-in stays inside data, and shortcut
  // leads from home into data.
  fs::create_symlink(dirs.home, dirs.data / "link-out");
  fs::create_symlink(dirs.data / "a", dirs.data / "link-in");
  fs::create_symlink(dirs.data, dirs.home / "shortcut");

  struct Case {
    std::string path;
    std::optional<bool> exists;  // absent: refused
  };
  const std::string data = dirs.data.native();
  // Outcomes depend on where a path resolves once links are followed, not on how it is spelled.
  // "$HOME/shortcut/..." is admitted because it lands in data, while "$APPDATA/link-out" is
  // refused. Admitted paths that do not exist answer false rather than an error.
  const std::vector<Case> cases = {
      {"$APPDATA", true},
      {data, true},
      {"$APPDATA/a/b/c/deep.txt", true},
      {"$APPDATA/.hidden", true},
      {"$APPDATA/.config/.state/x.json", true},
      {"$APPDATA/not-yet/new.txt", false},
      {"$APPCACHE/x", false},
      {"$DOCUMENT", true},
      {"$DOWNLOAD/y", false},
      {"file://" + data + "/a/b/c/deep.txt", true},
      {"$APPDATA/link-in/b/c/deep.txt", true},
      {"$HOME/shortcut/a/b/c/deep.txt", true},  // resolves into the data directory
      // Refused: elsewhere in the home directory.
      {"$HOME/notes.txt", std::nullopt},
      {"$HOME", std::nullopt},
      {"$APPCONFIG/settings.json", std::nullopt},
      {dirs.home.parent_path().native(), std::nullopt},
      // Refused: leaving the data directory by "..", encoded dots or a link.
      {"$APPDATA/../../../notes.txt", std::nullopt},
      {"$APPDATA/a/../../../../notes.txt", std::nullopt},
      {"file://" + data + "/%2e%2e/%2E%2E/%2e%2e/notes.txt", std::nullopt},
      {"file://" + data + "/a/%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e/notes.txt", std::nullopt},
      {"$APPDATA/link-out/notes.txt", std::nullopt},
      {"$APPDATA/link-out", std::nullopt},
  };
  Harness fs_calls(dirs);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    // Each call is made separately, so one failure is reported with its path through SCOPED_TRACE.
    auto response = fs_calls.call("exists", Json{{"path", test.path}});
    if (test.exists)
      EXPECT_EQ(value_of(response), *test.exists);
    else
      EXPECT_EQ(error_of(response).rfind("forbidden path: ", 0), 0u);
  }

  // Percent signs in a plain path are a name, not an escape: it stays inside.
  EXPECT_EQ(value_of(fs_calls.call("write_file",
                                   Json{{"path", "$APPDATA/%2e%2e"}, {"data", "odd name"}})),
            nullptr);
  // The file is created inside data under the literal name "%2e%2e".
  EXPECT_EQ(testing::read_file(dirs.data / "%2e%2e"), "odd name");

  // Names that cannot be placed anywhere are refused outright.
  EXPECT_FALSE(error_of(fs_calls.call("exists", Json{{"path", "notes.txt"}})).empty());
  // A relative path with base "Home" must be refused as forbidden. The bare relative name above
  // only needs to produce some error.
  EXPECT_EQ(error_of(fs_calls.call("exists", Json{{"path", "notes.txt"}, {"baseDir", "Home"}}))
                .rfind("forbidden", 0),
            0u);
  EXPECT_FALSE(
      error_of(fs_calls.call("exists", Json{{"path", "/abs"}, {"baseDir", "AppData"}})).empty());
  // A file URL that names a host is refused.
  EXPECT_FALSE(
      error_of(fs_calls.call("exists", Json{{"path", "file://elsewhere/etc/passwd"}})).empty());
}

TEST(FsScope, LeadingDotNeedsTheSetting) {
  TempHome home;
  TempHome::write(home.dirs.data / ".hidden", "dot");
  TempHome::write(home.dirs.data / "plain", "plain");
  // Passing nullptr removes the setting, so dot names are no longer matched: "plain" is admitted
  // and ".hidden" is not.
  Harness strict(home.dirs, nullptr);  // no setting: wildcards skip dot names
  EXPECT_EQ(value_of(strict.call("exists", Json{{"path", "$APPDATA/plain"}})), true);
  EXPECT_EQ(error_of(strict.call("exists", Json{{"path", "$APPDATA/.hidden"}}))
                .rfind("forbidden path: ", 0),
            0u);
}

TEST(FsScope, LinksNeverCarryWritesOutOfScope) {
  TempHome home;
  const AppDirs& dirs = home.dirs;
  TempHome::write(dirs.home / "notes.txt", "private");
  fs::create_symlink(dirs.home, dirs.data / "link-out");
  fs::create_symlink(dirs.home / "notes.txt", dirs.data / "notes-link");
  Harness fs_calls(dirs);

  EXPECT_EQ(error_of(fs_calls.call("write_file",
                                   Json{{"path", "$APPDATA/link-out/evil.txt"}, {"data", "x"}}))
                .rfind("forbidden path: ", 0),
            0u);
  EXPECT_FALSE(fs::exists(dirs.home / "evil.txt"));
  // A link file inside data whose target is outside cannot be written, read or opened through.
  EXPECT_EQ(
      error_of(fs_calls.call("write_file", Json{{"path", "$APPDATA/notes-link"}, {"data", "x"}}))
          .rfind("forbidden path: ", 0),
      0u);
  EXPECT_EQ(error_of(fs_calls.call("read_file", Json{{"path", "$APPDATA/notes-link"}}))
                .rfind("forbidden path: ", 0),
            0u);
  EXPECT_EQ(error_of(fs_calls.call("open",
                                   Json{{"path", "$APPDATA/link-out/notes.txt"}, {"append", true}}))
                .rfind("forbidden path: ", 0),
            0u);
  // The target keeps its content after every refused attempt.
  EXPECT_EQ(testing::read_file(dirs.home / "notes.txt"), "private");

  // Removing a link inside the scope removes the link, not what it points to.
  EXPECT_EQ(value_of(fs_calls.call("remove", Json{{"path", "$APPDATA/notes-link"}})), nullptr);
  // A recursive remove of a link to home removes only the link; notes.txt survives.
  EXPECT_EQ(
      value_of(fs_calls.call("remove", Json{{"path", "$APPDATA/link-out"}, {"recursive", true}})),
      nullptr);
  EXPECT_FALSE(fs::is_symlink(dirs.data / "notes-link"));
  EXPECT_FALSE(fs::is_symlink(dirs.data / "link-out"));
  EXPECT_EQ(testing::read_file(dirs.home / "notes.txt"), "private");
  // A whole tree goes; the links in it go as links, what they lead to stays.
  TempHome::write(dirs.data / "tree/deeper/file", "x");
  // Links placed deep inside a tree must be unlinked, never followed, when the tree is removed.
  fs::create_directory_symlink(dirs.home, dirs.data / "tree/deeper/home-link");
  fs::create_symlink(dirs.home / "notes.txt", dirs.data / "tree/notes-link");
  EXPECT_EQ(value_of(fs_calls.call("remove", Json{{"path", "$APPDATA/tree"}, {"recursive", true}})),
            nullptr);
  EXPECT_FALSE(fs::exists(dirs.data / "tree"));
  EXPECT_EQ(testing::read_file(dirs.home / "notes.txt"), "private");
  // A link outside the scope is not removable even though it points inside.
  fs::create_symlink(dirs.data, dirs.home / "shortcut");
  // The link itself lies in home, so removing it is refused even though its target is data.
  EXPECT_EQ(error_of(fs_calls.call("remove", Json{{"path", "$HOME/shortcut"}}))
                .rfind("forbidden path: ", 0),
            0u);
  EXPECT_TRUE(fs::is_symlink(dirs.home / "shortcut"));
}

// A documents folder that is not set, or that is the home folder itself
// (recorded so, or a link to it), opens nothing of the home.
TEST(FsScope, ADocumentsFolderThatIsTheHomeAdmitsNothing) {
  TempHome home;
  TempHome::write(home.dirs.home / ".ssh/id_ed25519", "key");
  fs::create_directory_symlink(home.dirs.home, home.dirs.home / "Docs");
  // Three documents settings: an empty path, home itself, and a directory link to home.
  for (const fs::path& document : {fs::path(), home.dirs.home, home.dirs.home / "Docs"}) {
    SCOPED_TRACE(document);
    AppDirs dirs = home.dirs;
    dirs.document = document;
    Harness fs_calls(dirs);
    // Any error is enough here; each form of the path must fail to reach the key.
    EXPECT_FALSE(
        error_of(fs_calls.call("read_file", Json{{"path", "$DOCUMENT/.ssh/id_ed25519"}})).empty());
    EXPECT_FALSE(error_of(fs_calls.call("read_file",
                                        Json{{"path", ".ssh/id_ed25519"}, {"baseDir", "Document"}}))
                     .empty());
    EXPECT_FALSE(
        error_of(fs_calls.call("read_file",
                               Json{{"path", (home.dirs.home / ".ssh/id_ed25519").string()}}))
            .empty());
    // A recursive remove of $DOCUMENT must fail, since here it could otherwise reach the whole
    // home.
    EXPECT_FALSE(error_of(fs_calls.call("remove", Json{{"path", "$DOCUMENT"}, {"recursive", true}}))
                     .empty());
  }
  // The key file is unchanged after all three settings.
  EXPECT_EQ(testing::read_file(home.dirs.home / ".ssh/id_ed25519"), "key");
  // The downloads folder is still there.
  Harness fs_calls(home.dirs);
  // With the normal folders restored, downloads is admitted again.
  EXPECT_EQ(value_of(fs_calls.call("exists", Json{{"path", "$DOWNLOAD"}})), true);
}

// A folder in the scope is swapped for a link to a folder outside it, over
// and over, while calls check and then act on paths through it. Whatever the
// timing, nothing outside is removed, created or seen.
TEST(FsScope, AFolderSwappedForALinkAfterTheCheckLeadsNowhere) {
  TempHome home;
  const AppDirs& dirs = home.dirs;
  const fs::path outside = dirs.home / "outside";
  const fs::path victim = dirs.data / "victim";
  const fs::path parked = dirs.data / "victim-real";
  fs::create_directories(victim);
  TempHome::write(outside / "secret", "s");
  Harness fs_calls(dirs);

  // Each pass moves victim aside, puts a link to outside in its place, and then restores it. The
  // error_code overloads keep failed steps from throwing mid-swap.
  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop) {
      fs::rename(victim, parked, ignored);
      fs::create_directory_symlink(outside, victim, ignored);
      std::this_thread::yield();
      fs::remove(victim, ignored);
      fs::rename(parked, victim, ignored);
      ++swaps;
      std::this_thread::yield();
    }
  });

  constexpr int kRounds = 400;
  int escapes = 0, acted = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string made = "made-" + std::to_string(round);
    // Rewritten every round, so a removal made in one round is caught in that round.
    TempHome::write(outside / "file", "keep");
    TempHome::write(outside / "tree/leaf", "keep");
    // All four calls are started before any answer is read, so they overlap with the swapper.
    auto removed = fs_calls.start("remove", Json{{"path", "$APPDATA/victim/file"}});
    auto removed_tree =
        fs_calls.start("remove", Json{{"path", "$APPDATA/victim/tree"}, {"recursive", true}});
    auto created = fs_calls.start("mkdir", Json{{"path", "$APPDATA/victim/" + made}});
    auto seen = fs_calls.start("exists", Json{{"path", "$APPDATA/victim/secret"}});
    // `acted` only counts admitted calls for the failure message; it decides nothing.
    for (auto* recorder : {&removed, &removed_tree, &created, &seen}) {
      auto answer = testing::BridgeCalls::answer(**recorder);
      if (!answer.is_error()) ++acted;
    }
    auto seen_answer = testing::BridgeCalls::answer(*seen);
    // An exists answer of true means the call saw the secret outside the scope.
    if (!seen_answer.is_error() && testing::value_of(seen_answer) == true) ++escapes;
    if (!fs::exists(outside / "file")) ++escapes;
    if (!fs::exists(outside / "tree/leaf")) ++escapes;
    // A folder made outside in this round counts as an escape, just as a missing outside file
    // does.
    if (fs::exists(outside / made)) ++escapes;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(escapes, 0) << "in " << kRounds << " rounds, " << swaps << " swaps, " << acted
                        << " calls admitted";
  // Without at least one swap, the rounds would prove nothing about the race.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_TRUE(fs::exists(outside / "secret"));
}

TEST(FsScope, ScopeEntriesReachNoCommand) {
  TempHome home;
  Harness fs_calls(home.dirs);
  // The capability grants these two keys; no command bears their names.
  EXPECT_EQ(error_of(fs_calls.call("scope-app-index")),
            "Command plugin:fs|scope-app-index not found");
  // Each call must fail as an unknown command, and the message must carry its full name.
  EXPECT_EQ(error_of(fs_calls.call("scope-app-recursive")),
            "Command plugin:fs|scope-app-recursive not found");
  // Commands that the capability does not grant never reach the plugin.
  EXPECT_EQ(error_of(fs_calls.call("copy_file",
                                   Json{{"fromPath", "$APPDATA/a"}, {"toPath", "$APPDATA/b"}})),
            "Command plugin:fs|copy_file not allowed by ACL");
}

TEST(FsRoundTrip, ADocumentsFilesAndLineReadersCloseWhenItGoes) {
  TempHome home;
  Harness fs_calls(home.dirs);
  TempHome::write(home.dirs.document / "rows.txt", "a\nb\n");
  // Opens a line reader as a call of `document`.
  auto open_reader = [&](DocumentId document) {
    // The bridge is dispatched directly so the call can carry its own document number; the
    // reader's handle is returned.
    testing::CallRecorder recorder;
    InvokeMessage message;
    message.window_label = "main";
    message.webview_label = "main";
    message.body = Json{{"path", "$DOCUMENT/rows.txt"}};
    message.document = document;
    fs_calls.bridge().dispatch(
        {"plugin:fs|read_text_file_lines", std::move(message)},
        [&](InvokeResponse response) { recorder.resolver().respond(std::move(response)); });
    return value_of(testing::BridgeCalls::answer(recorder));
  };
  // Two readers on the same file, opened under documents 7 and 8.
  Json gone = open_reader(7);
  Json kept = open_reader(8);

  // Releasing document 7 must drop only its reader. Document 8's reader still returns both lines,
  // with no empty line after the final "\n".
  fs_calls.bridge().release_document(7);
  EXPECT_EQ(error_of(fs_calls.call("read_text_file_lines_next", Json{{"rid", gone}})),
            "unknown line reader " + gone.dump());
  EXPECT_EQ(value_of(fs_calls.call("read_text_file_lines_next", Json{{"rid", kept}}))["lines"],
            Json::array({"a", "b"}));
}

}  // namespace
}  // namespace orvanel::framework::plugins
