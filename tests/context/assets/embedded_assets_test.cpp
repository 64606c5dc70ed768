/*
 * Exercises the asset provider over a small synthetic table. get decodes a stored entry's Brotli
 * stream into the file's bytes, and answers no value both for a path not in the table and for a
 * stream that fails to decode. for_each hands out the stored, still compressed bytes in table
 * order, and digests_for joins the table's global script digests with the page's own.
 */
#include "context/assets/embedded_assets.h"

#include <gtest/gtest.h>

#include "context/assets/synthetic_table.h"

namespace orvanel::context {
namespace {

using testing::SyntheticFile;
using testing::SyntheticTable;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class AssetProviderTest : public ::testing::Test {
 protected:
  static std::string big_text() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    return text;
  }

  // Members are built in declaration order, so m_big and m_good_stream exist before m_table reads
  // them and m_table before m_provider; reordering them would read unbuilt members.
  const std::string m_big = big_text();
  const std::string m_good_stream = testing::brotli_compress("intact");
  SyntheticTable m_table{
      {
          {"/index.html", "<!DOCTYPE html><p>home</p>", {}, {"'sha256-page1'", "'sha256-page2'"}},
          {"/books.html", "<p>books</p>", {}, {}},
          {"/app.js", "run()", {}, {}},
          {"/big.txt", m_big, {}, {}},
          {"/empty.css", "", std::string(1, '\x3B'), {}},
          {"/corrupt.txt", "", "\x8B\x03\x80garbage", {}},
          {"/truncated.txt", "", m_good_stream.substr(0, m_good_stream.size() - 1), {}},
      },
      {"'sha256-global1'", "'sha256-global2'"}};
  // The provider hands out pointers into m_table's storage, as the for_each test checks, so it
  // must not outlive m_table; declared last, it is destroyed first.
  std::unique_ptr<framework::AssetProvider> m_provider = make_asset_provider(m_table.table());
};

TEST_F(AssetProviderTest, DecodesStoredFiles) {
  EXPECT_EQ(m_provider->get("/app.js"), bytes_of("run()"));
  EXPECT_EQ(m_provider->get("/index.html"), bytes_of("<!DOCTYPE html><p>home</p>"));
  // Decoded output many times the stored length grows the buffer as needed.
  EXPECT_EQ(m_provider->get("/big.txt"), bytes_of(m_big));
}

TEST_F(AssetProviderTest, EmptyStreamDecodesToNoBytes) {
  auto empty = m_provider->get("/empty.css");
  ASSERT_TRUE(empty.has_value());
  // An empty stream is a found file with no bytes, unlike a missing path, which gives no value at
  // all.
  EXPECT_TRUE(empty->empty());
}

TEST_F(AssetProviderTest, MissingOrUndecodableFilesAreNotFound) {
  EXPECT_FALSE(m_provider->get("/nothing.html").has_value());
  EXPECT_FALSE(m_provider->get("/INDEX.HTML").has_value());
  EXPECT_FALSE(m_provider->get("index.html").has_value());
  EXPECT_FALSE(m_provider->get("/corrupt.txt").has_value());
  EXPECT_FALSE(m_provider->get("/truncated.txt").has_value());
}

TEST_F(AssetProviderTest, IteratesStoredEntriesInTableOrder) {
  std::vector<std::string> paths;
  m_provider->for_each([&](std::string_view path, std::span<const std::uint8_t> stored) {
    // paths.size() counts the calls so far, so the k-th call must match entry k of the table.
    const AssetEntry& entry = m_table.table().asset_entries[paths.size()];
    EXPECT_EQ(path, entry.path_view());
    EXPECT_EQ(stored.data(), entry.data);  // still compressed, not copied
    EXPECT_EQ(stored.size(), entry.data_len);
    paths.emplace_back(path);
  });
  EXPECT_EQ(paths.size(), 7u);
}

TEST_F(AssetProviderTest, DigestsAreGlobalOnesThenThePagesOwn) {
  auto texts = [](const std::vector<framework::CspDigest>& digests) {
    std::vector<std::string_view> out;
    for (const auto& digest : digests) {
      EXPECT_EQ(digest.kind, framework::CspDigestKind::script);
      out.push_back(digest.text);
    }
    return out;
  };
  using V = std::vector<std::string_view>;
  // Globals come first in their table order, then the page's own; a page without digests or absent
  // from the table gets only the globals.
  EXPECT_EQ(texts(m_provider->digests_for("/index.html")),
            (V{"'sha256-global1'", "'sha256-global2'", "'sha256-page1'", "'sha256-page2'"}));
  EXPECT_EQ(texts(m_provider->digests_for("/books.html")),
            (V{"'sha256-global1'", "'sha256-global2'"}));
  EXPECT_EQ(texts(m_provider->digests_for("/unknown.html")),
            (V{"'sha256-global1'", "'sha256-global2'"}));
}

// Unlike /empty.css, whose one stored byte decodes to nothing, zero input bytes are not a stream
// at all.
TEST(DecodeBrotliStream, RejectsEmptyInput) { EXPECT_FALSE(decode_brotli_stream({}).has_value()); }

}  // namespace
}  // namespace orvanel::context
