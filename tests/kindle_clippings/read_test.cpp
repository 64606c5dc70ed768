#include "kindle_clippings/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/kindle_clippings.h"
#include "kindle_clippings/kindle_messages.h"
#include "temp_tree.h"

namespace orvanel::kindle_clippings {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string error_of(const framework::Result<Bytes>& result) {
  return result.ok() ? "<read " + std::to_string(result->size()) + " bytes>" : result.error();
}

TEST(KindleRead, ReadsWhatDiscoveryFinds) {
  TempTree tree;
  const fs::path root = tree.dir("Volumes/Kindle");
  tree.file("Volumes/Kindle/My Clippings.txt", "abc");
  tree.file("Volumes/Kindle/empty/My Clippings.txt", "");
  tree.file("Volumes/Kindle/upper/MY CLIPPINGS.TXT", "\xE4\xB9\xA6\n");

  struct Case {
    fs::path path;
    Bytes expected;
  };
  const Case cases[] = {
      {root / "My Clippings.txt", bytes_of("abc")},
      {root / "empty/My Clippings.txt", {}},
      {root / "upper/MY CLIPPINGS.TXT", bytes_of("\xE4\xB9\xA6\n")},
      // Any path that resolves to a discovered file passes, whatever its route.
      {root / "empty/../././My Clippings.txt", bytes_of("abc")},
  };
  for (const auto& c : cases) {
    auto bytes = read_kindle_clippings(c.path.native(), tree.roots());
    ASSERT_TRUE(bytes.ok()) << c.path << ": " << bytes.error();
    EXPECT_EQ(*bytes, c.expected) << c.path;
  }
}

// Each check in its order, with its exact message.
TEST(KindleRead, RefusalsAndFailures) {
  TempTree tree;
  const fs::path root = tree.dir("Volumes/kindle");
  tree.file("Volumes/kindle/near/My Clippings.txt.bak");
  tree.file("Volumes/kindle/near/My Clippings.txt ");
  tree.file("Volumes/kindle/near/Clippings.txt");
  tree.file("outside/My Clippings.txt");
  tree.link("Volumes/kindle/escape/My Clippings.txt", tree / "outside/My Clippings.txt");
  tree.file("Volumes/kindle/x\xff/My Clippings.txt");
  tree.file("Volumes/kindle/My Clippings.txt");
  tree.file("Volumes/Plain/deep/My Clippings.txt");  // a root that is not walked
  tree.dir("Volumes/kindle/fifo");
  ASSERT_EQ(::mkfifo((root / "fifo/My Clippings.txt").c_str(), 0600), 0);

  const std::string missing = "读取 Kindle 笔记文件失败: No such file or directory (os error 2)";
  const std::string not_clippings_name = "只允许自动读取 Kindle My Clippings.txt 文件";
  const std::string not_discovered = "只允许读取自动扫描到的 Kindle My Clippings.txt 文件";
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {root / "near/My Clippings.txt.bak", not_clippings_name},
      {root / "near/My Clippings.txt ", not_clippings_name},
      {root / "near/Clippings.txt", not_clippings_name},
      {"", not_clippings_name},
      {root / "nowhere/My Clippings.txt", missing},
      {root / "near/Clippings.txt/../My Clippings.txt", read_failed_message(ENOTDIR)},
      // A NUL would cut the path short for the system; such a path resolves to nothing.
      {(root / "My Clippings.txt").native() + std::string("\0/My Clippings.txt", 18),
       read_failed_message(EINVAL)},
      // The path reported for a name that is not UTF-8 does not resolve.
      {root / "x\xEF\xBF\xBD/My Clippings.txt", missing},
      {root / "escape/My Clippings.txt", not_discovered},
      {tree / "outside/My Clippings.txt", not_discovered},
      {tree / "Volumes/Plain/deep/My Clippings.txt", not_discovered},
      // Discovery takes regular files only, so a FIFO is never opened.
      {root / "fifo/My Clippings.txt", not_discovered},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(read_kindle_clippings(c.path.native(), tree.roots())), c.message) << c.path;

  EXPECT_EQ(missing, read_failed_message(ENOENT));
  EXPECT_EQ(std::string(kMessageTooLarge), "Kindle 笔记文件超过 25 MB 限制，请手动选择更小的文件");
}

TEST(KindleRead, FileRemovedAfterDiscovery) {
  TempTree tree;
  tree.file("Volumes/kindle/My Clippings.txt");
  const auto entries = discover_kindle_clippings(tree.roots());
  ASSERT_EQ(entries.size(), 1u);
  fs::remove(entries[0].path);
  EXPECT_EQ(error_of(read_kindle_clippings(entries[0].path, tree.roots())),
            "读取 Kindle 笔记文件失败: No such file or directory (os error 2)");
}

TEST(KindleRead, SizeLimitIsInclusive) {
  TempTree tree;
  const fs::path at_limit =
      tree.sparse_file("Volumes/kindle/a/My Clippings.txt", KINDLE_CLIPPINGS_MAX_BYTES);
  const fs::path over_limit =
      tree.sparse_file("Volumes/kindle/b/My Clippings.txt", KINDLE_CLIPPINGS_MAX_BYTES + 1);

  auto full = read_kindle_clippings(at_limit.native(), tree.roots());
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->size(), KINDLE_CLIPPINGS_MAX_BYTES);

  EXPECT_EQ(error_of(read_kindle_clippings(over_limit.native(), tree.roots())), kMessageTooLarge);
}

// A stale size hint stands for a file that changed between its status and the read.
TEST(KindleLimitedRead, DetectsGrowthAndBoundsTheRead) {
  TempTree tree;
  const fs::path over = tree.sparse_file("over", KINDLE_CLIPPINGS_MAX_BYTES + 4096);
  const fs::path grown = tree.file("grown", std::string(100'000, 'g'));
  const fs::path shrunk = tree.file("shrunk", "tiny");

  EXPECT_EQ(error_of(read_clippings_file_limited(over, 16)), kMessageTooLarge);
  EXPECT_EQ(error_of(read_clippings_file_limited(over, KINDLE_CLIPPINGS_MAX_BYTES)),
            kMessageTooLarge);
  auto more = read_clippings_file_limited(grown, 10);
  ASSERT_TRUE(more.ok()) << more.error();
  EXPECT_EQ(more->size(), 100'000u);
  auto less = read_clippings_file_limited(shrunk, 5'000'000);
  ASSERT_TRUE(less.ok()) << less.error();
  EXPECT_EQ(*less, bytes_of("tiny"));
  auto none = read_clippings_file_limited(shrunk, 0);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, bytes_of("tiny"));
}

// A name swapped after its checks for something that is not a regular file must
// neither block (FIFO without a writer, which a plain open would wait on) nor
// stream (a device), and a final link is not followed.
TEST(KindleLimitedRead, ChecksWhatItOpened) {
  TempTree tree;
  const fs::path fifo = tree / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path target = tree.file("target", "data");
  const fs::path link = tree.link("link", target);

  const std::string not_regular = "只允许读取 Kindle My Clippings.txt 文件";
  EXPECT_EQ(error_of(read_clippings_file_limited(fifo, 4)), not_regular);
  EXPECT_EQ(error_of(read_clippings_file_limited("/dev/zero", 0)), not_regular);
  EXPECT_EQ(error_of(read_clippings_file_limited(tree.root(), 0)), not_regular);
  EXPECT_EQ(error_of(read_clippings_file_limited(link, 4)), read_failed_message(ELOOP));
  EXPECT_EQ(error_of(read_clippings_file_limited(tree / "absent", 4)), read_failed_message(ENOENT));
}

}  // namespace
}  // namespace orvanel::kindle_clippings
