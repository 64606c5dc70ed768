/*
 * Builds real directory trees with TempTree and checks clippings discovery from end to end: the
 * name test, which roots are listed and how deep each is walked, device detection, link and FIFO
 * refusals, removal of duplicate files, ordering, labels, times and JSON output. Discovery takes a
 * Volumes directory and an optional HOME. Each resulting entry carries a path, a label, a source
 * kind, a size and an optional time. The two helpers at the top let tests compare results without
 * depending on the order in which discovery returns them.
 */
#include "kindle_clippings/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kindle_clippings/entries.h"
#include "kindle_clippings/kindle_clippings.h"
#include "kindle_clippings/read.h"
#include "temp_tree.h"

namespace orvanel::kindle_clippings {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// Sorting the paths makes set comparisons independent of discovery order, which
// LabelsTimesAndLossyPaths checks on its own.
std::vector<std::string> paths_of(const std::vector<KindleClippingsEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Matches on the exact native bytes of the path. The returned pointer points into `entries` and
// stays valid only while that vector lives.
const KindleClippingsEntry* find_entry(const std::vector<KindleClippingsEntry>& entries,
                                       const fs::path& path) {
  for (const auto& entry : entries)
    if (entry.path == path.native()) return &entry;
  return nullptr;
}

// The name is folded for ASCII case only, so a non-ASCII look-alike or invalid bytes never match.
// A trailing separator still names the same last component, while any extra space, suffix or
// missing word fails.
TEST(KindleFileName, MatchesOnlyTheExactNameUnderAsciiCaseFolding) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"/Volumes/K/My Clippings.txt", true},
      {"/Volumes/K/MY CLIPPINGS.TXT", true},
      {"my clippings.txt", true},
      {"/Volumes/K/My Clippings.txt/", true},  // a trailing separator names the same component
      {"/Volumes/K/My Clippings.txt.bak", false},
      {"/Volumes/K/My Clippings.txt ", false},
      {"/Volumes/K/ My Clippings.txt", false},
      {"/Volumes/K/Clippings.txt", false},
      {"/Volumes/K/My_Clippings.txt", false},
      {"/Volumes/K/My Clippings.tx\xC5\xA7", false},  // non-ASCII look-alike
      {"/Volumes/K/My Clippings.\xff\xfe", false},
      {"", false},
      {"/", false},
  };
  // Streams the path so a failing case can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(is_clippings_file_name(fs::path(c.path)), c.expected) << c.path;
}

// Volumes is first absent, then a regular file. Neither yields a root. An empty entry list
// serializes as "[]".
TEST(KindleDiscovery, NoRootsFindsNothing) {
  TempTree tree;
  EXPECT_TRUE(discover_kindle_clippings({tree / "Volumes", std::nullopt}).empty());
  // A volume directory that is a file cannot be listed either.
  tree.file("Volumes", "not a directory");
  EXPECT_TRUE(discover_kindle_clippings({tree / "Volumes", std::nullopt}).empty());
  EXPECT_EQ(kindle_entries_json_text({}), "[]");
}

// The HOME root is the Kindle application content folder, walked below its top level. The label
// joins the parent folder name with the canonical file name, and file_size 3 comes from "abc".
TEST(KindleDiscovery, HomeAloneIsTheLastRootAndIsWalked) {
  TempTree tree;
  const fs::path app = tree.kindle_app_dir();
  tree.file(app / "My Clippings.txt", "abc");
  tree.file(app / "B0001/My Clippings.txt");

  // Volumes does not exist here, so the HOME root is the only source of results.
  const auto entries = discover_kindle_clippings({tree / "Volumes", (tree / "home").native()});
  ASSERT_EQ(entries.size(), 2u);
  const auto* direct = find_entry(entries, app / "My Clippings.txt");
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->display_name, "My Kindle Content / My Clippings.txt");
  EXPECT_EQ(direct->source_kind, "directory");
  EXPECT_EQ(direct->file_size, 3u);
  ASSERT_NE(find_entry(entries, app / "B0001/My Clippings.txt"), nullptr);

  // Without HOME only volumes are examined.
  EXPECT_TRUE(discover_kindle_clippings({tree / "Volumes", std::nullopt}).empty());
}

// A volume with both documents and system subdirectories counts as a device, giving kind
// "kindle-device". A plain file under Volumes is skipped.
TEST(KindleDiscovery, VolumesAloneWithoutHome) {
  TempTree tree;
  tree.dir("Volumes/KINDLE/documents");
  tree.dir("Volumes/KINDLE/system");
  const fs::path clip = tree.file("Volumes/KINDLE/documents/My Clippings.txt");
  tree.file("Volumes/stray-file", "volumes entries that are files are not roots");

  const auto entries = discover_kindle_clippings({tree / "Volumes", std::nullopt});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, clip.native());
  EXPECT_EQ(entries[0].source_kind, "kindle-device");
  EXPECT_EQ(entries[0].display_name, "documents / My Clippings.txt");
}

// The walk lists down to root/a/b/c; the device test and a "kindle" in the root
// path (any letter case, the Kelvin sign included) decide whether a root is walked.
TEST(KindleDiscovery, DepthLimitOnWalkedAndUnwalkedRoots) {
  // Plain has no marker and no "kindle" in its name, so only its top-level file and its documents
  // folder are examined.
  TempTree tree;
  // Device by its marker directories, whatever its name; marker links count.
  tree.dir("Volumes/Device/documents");
  tree.dir("elsewhere/system");
  // The system marker is a symbolic link, yet it still makes Device a device.
  tree.link("Volumes/Device/system", tree / "elsewhere/system");
  // U+212A (Kelvin sign) folds to "k" under Unicode case folding, so this root name contains
  // "kindle".
  const std::string kelvin_kindle = "Volumes/\xE2\x84\xAAindle Backup";  // U+212A
  // Each root gets files at depths 0, 1, 3 and 4 below it.
  for (const std::string root :
       {"Volumes/Device", "Volumes/My KiNdLe", kelvin_kindle.c_str(), "Volumes/Plain"}) {
    tree.file(root + "/My Clippings.txt");
    tree.file(root + "/a/My Clippings.txt");
    tree.file(root + "/a/b/c/My Clippings.txt");
    tree.file(root + "/a/b/c/d/My Clippings.txt");
  }
  tree.file("Volumes/Plain/documents/My Clippings.txt");

  const auto entries = discover_kindle_clippings({tree / "Volumes", std::nullopt});
  // Walked roots yield depths 0, 1 and 3. Depth 4 (a/b/c/d) is past the limit.
  std::vector<std::string> expected;
  for (const std::string root : {"Volumes/Device", "Volumes/My KiNdLe", kelvin_kindle.c_str()}) {
    expected.push_back((tree / root / "My Clippings.txt").native());
    expected.push_back((tree / root / "a/My Clippings.txt").native());
    expected.push_back((tree / root / "a/b/c/My Clippings.txt").native());
  }
  expected.push_back((tree / "Volumes/Plain/My Clippings.txt").native());
  expected.push_back((tree / "Volumes/Plain/documents/My Clippings.txt").native());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths_of(entries), expected);

  for (const auto& entry : entries) {
    // The trailing slash keeps a sibling such as "DeviceX" from matching. Only the marker-detected
    // root is "kindle-device", and roots chosen by name stay "directory".
    const bool device = entry.path.starts_with((tree / "Volumes/Device/").native());
    EXPECT_EQ(entry.source_kind, device ? "kindle-device" : "directory") << entry.path;
  }
}

// Only a regular file whose own name matches and which stays inside the root is kept. Near-miss
// names, links leaving the root or renaming the file, and FIFOs are dropped.
TEST(KindleDiscovery, NameVariantsAndLinksWithinAWalkedRoot) {
  TempTree tree;
  const fs::path root = tree.dir("Volumes/kindle");
  tree.file("Volumes/kindle/upper/MY CLIPPINGS.TXT");
  tree.file("Volumes/kindle/near/My Clippings.txt.bak");
  tree.file("Volumes/kindle/near/My Clippings.txt ");
  tree.file("Volumes/kindle/near/Clippings.txt");
  // A directory of that name is no candidate, but the walk enters it.
  tree.file("Volumes/kindle/My Clippings.txt/My Clippings.txt");
  // A link of that name to a file of another name is refused.
  tree.file("Volumes/kindle/renamed/notes.txt");
  // The relative target resolves against the link's own directory, so the link points at
  // renamed/notes.txt.
  tree.link("Volumes/kindle/renamed/My Clippings.txt", "notes.txt");
  // A link that leads out of the root is refused.
  tree.file("outside/My Clippings.txt");
  tree.link("Volumes/kindle/escape/My Clippings.txt", tree / "outside/My Clippings.txt");
  // A FIFO of that name is no regular file.
  tree.dir("Volumes/kindle/fifo");
  ASSERT_EQ(::mkfifo((root / "fifo/My Clippings.txt").c_str(), 0600), 0);

  const auto entries = discover_kindle_clippings({tree / "Volumes", std::nullopt});
  // Exactly two survive: the file inside the directory named "My Clippings.txt", and the
  // upper-case name.
  EXPECT_EQ(paths_of(entries),
            (std::vector<std::string>{(root / "My Clippings.txt/My Clippings.txt").native(),
                                      (root / "upper/MY CLIPPINGS.TXT").native()}));
  const auto* upper = find_entry(entries, root / "upper/MY CLIPPINGS.TXT");
  ASSERT_NE(upper, nullptr);
  // The label always uses the canonical "My Clippings.txt", whatever case the file name has on
  // disk.
  EXPECT_EQ(upper->display_name, "upper / My Clippings.txt");
}

// Both Volumes/Disk and Disk2 lead to one file, as do the two kindle-x paths, so each pair gives a
// single entry. Which member of a pair wins depends on listing order, hence the `||` checks.
TEST(KindleDiscovery, TheFirstPathToAFileWins) {
  TempTree tree;
  // A volume linked to the application folder is listed before it, so its
  // discovered path, kind and label are kept.
  const fs::path app = tree.kindle_app_dir();
  tree.file(app / "My Clippings.txt");
  tree.link("Volumes/Vol", app);
  // Two volumes holding one file, and a link inside a root to a file it holds.
  tree.file("Volumes/Disk/My Clippings.txt");
  tree.link("Volumes/Disk2", tree / "Volumes/Disk");
  tree.file("Volumes/kindle-x/a/My Clippings.txt");
  tree.link("Volumes/kindle-x/b/My Clippings.txt", "../a/My Clippings.txt");

  // roots() adds HOME, so the application file is reachable both directly and through Volumes/Vol,
  // yet it appears once.
  const auto entries = discover_kindle_clippings(tree.roots());
  ASSERT_EQ(entries.size(), 3u);
  const auto* from_volume = find_entry(entries, tree / "Volumes/Vol/My Clippings.txt");
  ASSERT_NE(from_volume, nullptr);
  // The entry keeps the path, kind and label of the Volumes route, which is visited before HOME.
  EXPECT_EQ(from_volume->source_kind, "directory");
  EXPECT_EQ(from_volume->display_name, "Vol / My Clippings.txt");
  EXPECT_TRUE(find_entry(entries, tree / "Volumes/Disk/My Clippings.txt") ||
              find_entry(entries, tree / "Volumes/Disk2/My Clippings.txt"));
  EXPECT_TRUE(find_entry(entries, tree / "Volumes/kindle-x/a/My Clippings.txt") ||
              find_entry(entries, tree / "Volumes/kindle-x/b/My Clippings.txt"));
}

// Times are truncated to milliseconds, so 2000 s + 999'999'999 ns and 2000 s + 999'000'000 ns both
// give 2'000'999 ms. That tie is broken by path bytes: " \t" (0x20 0x09) sorts before " Kindle "
// (0x20 0x4B).
TEST(KindleDiscovery, LabelsTimesAndLossyPaths) {
  TempTree tree;
  const fs::path root = tree.dir("Volumes/Kindle");
  const fs::path padded = tree.file("Volumes/Kindle/ Kindle /My Clippings.txt");
  const fs::path blank = tree.file("Volumes/Kindle/ \t/My Clippings.txt");
  const fs::path ideographic = tree.file("Volumes/Kindle/\xE3\x80\x80/My Clippings.txt");
  const fs::path invalid = tree.file("Volumes/Kindle/x\xff\xfe/My Clippings.txt");
  const fs::path direct = root / "My Clippings.txt";
  tree.file(direct);
  TempTree::set_mtime(padded, 2000, 999'999'999);
  TempTree::set_mtime(blank, 2000, 999'000'000);
  // Times before 1970 give no time, so these entries sort last by path bytes: "My…" (0x4D) comes
  // before the ideographic space (0xE3).
  TempTree::set_mtime(ideographic, -86400);  // before 1970
  TempTree::set_mtime(invalid, 1000);
  // -1 s + 999'999'999 ns is still 1 ns before 1970, which is enough to give no time.
  TempTree::set_mtime(direct, -1, 999'999'999);  // one nanosecond before 1970

  const auto entries = discover_kindle_clippings({tree / "Volumes", std::nullopt});
  ASSERT_EQ(entries.size(), 5u);
  // Newest first; equal times by path bytes; no time last, again by path bytes.
  EXPECT_EQ(entries[0].path, blank.native());
  EXPECT_EQ(entries[1].path, padded.native());
  // The reported path replaces each invalid byte (\xff, \xfe) with U+FFFD.
  EXPECT_EQ(entries[2].path, (root / "x\xEF\xBF\xBD\xEF\xBF\xBD/My Clippings.txt").native());
  EXPECT_EQ(entries[3].path, direct.native());
  EXPECT_EQ(entries[4].path, ideographic.native());

  EXPECT_EQ(entries[0].modified_ms, ModifiedMs{2'000'999});
  EXPECT_EQ(entries[1].modified_ms, ModifiedMs{2'000'999});
  EXPECT_EQ(entries[2].modified_ms, ModifiedMs{1'000'000});
  EXPECT_EQ(entries[3].modified_ms, std::nullopt);
  EXPECT_EQ(entries[4].modified_ms, std::nullopt);

  // A blank parent (space and tab, or U+3000) or a parent that is not valid UTF-8 gives the bare
  // file name as label. Surrounding spaces in a non-blank parent are kept.
  EXPECT_EQ(entries[0].display_name, "My Clippings.txt");
  EXPECT_EQ(entries[1].display_name, " Kindle  / My Clippings.txt");
  EXPECT_EQ(entries[2].display_name, "My Clippings.txt");
  EXPECT_EQ(entries[3].display_name, "Kindle / My Clippings.txt");
  EXPECT_EQ(entries[4].display_name, "My Clippings.txt");
}

// The label is derived from the discovered path, while size and existence come from the real file
// passed alongside it. The discovered paths here do not exist, yet each entry reports the 5 bytes
// of `file`.
TEST(KindleEntry, LabelFromTheDiscoveredParent) {
  TempTree tree;
  const fs::path file = tree.file("real/My Clippings.txt", "12345");
  struct Case {
    const char* discovered;
    const char* label;
  };
  const Case cases[] = {
      {"/My Clippings.txt", "My Clippings.txt"},  // the parent is the file-system root
      {"My Clippings.txt", "My Clippings.txt"},   // no parent at all
      {"/v/\xC2\xA0\xE2\x80\x83/My Clippings.txt", "My Clippings.txt"},
      {"/v/docs\xff/My Clippings.txt", "My Clippings.txt"},
      {"/v/\xE4\xB9\xA6/MY CLIPPINGS.TXT", "\xE4\xB9\xA6 / My Clippings.txt"},
  };
  for (const auto& c : cases) {
    auto entry = kindle_entry_from_candidate({c.discovered, file, kSourceKindDevice});
    ASSERT_TRUE(entry.has_value()) << c.discovered;
    EXPECT_EQ(entry->display_name, c.label) << c.discovered;
    EXPECT_EQ(entry->file_size, 5u);
    EXPECT_EQ(entry->source_kind, "kindle-device");
  }
  // A file gone since discovery, or one replaced by a directory, is left out.
  fs::remove(file);
  // A candidate whose file has vanished, or has become a directory, yields nullopt rather than an
  // entry.
  EXPECT_FALSE(kindle_entry_from_candidate({file, file, kSourceKindDirectory}).has_value());
  fs::create_directory(file);
  EXPECT_FALSE(kindle_entry_from_candidate({file, file, kSourceKindDirectory}).has_value());
}

// A known time sorts before no time, and a larger time comes first. Ties fall back to ascending
// path bytes, with a prefix before its extension ("/a" < "/ab").
TEST(KindleEntry, OrderIsNewestFirstThenPathBytes) {
  const auto entry = [](std::string path, std::optional<ModifiedMs> ms) {
    KindleClippingsEntry e;
    e.path = std::move(path);
    e.modified_ms = ms;
    return e;
  };
  struct Case {
    KindleClippingsEntry a, b;
    std::strong_ordering expected;
  };
  const Case cases[] = {
      {entry("/z", 5), entry("/a", std::nullopt), std::strong_ordering::less},
      {entry("/a", std::nullopt), entry("/z", 0), std::strong_ordering::greater},
      {entry("/a", 1), entry("/z", 2), std::strong_ordering::greater},
      {entry("/a", 2), entry("/b", 2), std::strong_ordering::less},
      {entry("/a", std::nullopt), entry("/a", std::nullopt), std::strong_ordering::equal},
      {entry("/a", std::nullopt), entry("/ab", std::nullopt), std::strong_ordering::less},
      // Bytes compare as unsigned: a non-ASCII path after an ASCII one.
      {entry("/\xC3\xA9", 7), entry("/z", 7), std::strong_ordering::greater},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_clippings_entries(c.a, c.b), c.expected) << c.a.path << " vs " << c.b.path;
}

// Keys appear in the fixed order path, display_name, source_kind, file_size, modified_ms. Quotes
// are escaped, and non-ASCII bytes pass through unescaped. Defaults serialize as file_size 0 and
// modified_ms null.
TEST(KindleEntry, JsonTextKeepsKeyOrderAndWideTimes) {
  KindleClippingsEntry far;
  far.path = "/V/K/\"q\"/My Clippings.txt";
  far.display_name = "\"q\" / My Clippings.txt";
  far.source_kind = "directory";
  far.file_size = 18'446'744'073'709'551'615u;
  // ModifiedMs holds more than 64 bits: 2^70 prints as 1180591620717411303424.
  far.modified_ms = ModifiedMs{1} << 70;  // beyond 64 bits
  KindleClippingsEntry old;
  old.path = "/V/\xE4\xB9\xA6/My Clippings.txt";
  old.display_name = "\xE4\xB9\xA6 / My Clippings.txt";
  old.source_kind = "kindle-device";
  EXPECT_EQ(kindle_entries_json_text({far, old}),
            "[{\"path\":\"/V/K/\\\"q\\\"/My Clippings.txt\",\"display_name\":\"\\\"q\\\" / My "
            "Clippings.txt\",\"source_kind\":\"directory\",\"file_size\":18446744073709551615,"
            "\"modified_ms\":1180591620717411303424},"
            "{\"path\":\"/V/\xE4\xB9\xA6/My Clippings.txt\",\"display_name\":\"\xE4\xB9\xA6 / My "
            "Clippings.txt\",\"source_kind\":\"kindle-device\",\"file_size\":0,"
            "\"modified_ms\":null}]");
}

}  // namespace
}  // namespace orvanel::kindle_clippings
