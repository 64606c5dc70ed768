// Checks the table that the build embedded from the front-end directory
// against the directory itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "context/assets/asset_table.h"
#include "context/assets/embedded_assets.h"
#include "support/temp_files.h"

namespace orvanel::context {
namespace {

namespace fs = std::filesystem;

// Maps "/" plus each regular file's path under the front-end directory, with forward slashes on
// every platform, to its contents, the same form the table uses as keys.
std::map<std::string, std::string> frontend_files() {
  std::map<std::string, std::string> files;
  const fs::path root = ORVANEL_TEST_FRONTEND_DIR;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    files["/" + fs::relative(item.path(), root).generic_string()] = testing::read_file(item.path());
  }
  return files;
}

// Runs a shell command and returns all it printed, read in 4096-byte chunks until fread gives
// zero; the exit status is ignored, and a failed popen gives an empty string, which then fails the
// callers' checks.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class EmbeddedTable : public ::testing::Test {
 protected:
  const AssetTable m_table = embedded_asset_table();
  const std::map<std::string, std::string> m_files = frontend_files();
};

TEST_F(EmbeddedTable, HoldsEveryFileOfTheFrontEnd) {
  // Equal counts plus a successful decode of every file means the table holds exactly the front
  // end's files.
  ASSERT_EQ(m_table.asset_entry_count, m_files.size());
  auto provider = make_asset_provider(m_table);
  for (const auto& [path, content] : m_files) {
    auto decoded = provider->get(path);
    ASSERT_TRUE(decoded.has_value()) << path;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), content) << path;
  }
  EXPECT_TRUE(provider->get("/INDEX.HTML") == std::nullopt);
}

TEST_F(EmbeddedTable, MapsKeepTheirShape) {
  // Both maps follow the generator's rule of one pair per five keys, rounded up, e.g. 12 entries
  // need 3 pairs, and every displacement must stay below the entry count.
  auto check = [](const DisplacementPair* pairs, std::uint64_t d, std::uint64_t n) {
    EXPECT_EQ(d, (n + 4) / 5);
    for (std::uint64_t i = 0; i < d; ++i) {
      EXPECT_LT(pairs[i].d1, n);
      EXPECT_LT(pairs[i].d2, n);
    }
  };
  check(m_table.asset_displacements, m_table.asset_displacement_count, m_table.asset_entry_count);
  check(m_table.page_displacements, m_table.page_displacement_count, m_table.page_entry_count);

  std::size_t pages = 0;
  // A bool adds as 0 or 1, so this counts the .html files; each must have its own page entry.
  for (const auto& [path, content] : m_files) pages += path.ends_with(".html");
  EXPECT_EQ(m_table.page_entry_count, pages);
  for (std::uint64_t i = 0; i < m_table.page_entry_count; ++i) {
    const std::string_view page = m_table.page_entries[i].path_view();
    // The page map must return the very entry at i, not an equal one, and every page must also be
    // found among the assets.
    EXPECT_EQ(find_page_digests(m_table, page), &m_table.page_entries[i]);
    EXPECT_NE(find_asset(m_table, page), nullptr) << page;
  }
}

TEST_F(EmbeddedTable, EveryStreamDeclaresA22BitWindow) {
  // RFC 7932 section 9.1: WBITS 22 is the bit 1 followed by the three bits 101.
  for (std::uint64_t i = 0; i < m_table.asset_entry_count; ++i) {
    const AssetEntry& entry = m_table.asset_entries[i];
    // Each stream has at least one byte, so data[0] can be read; only its low four bits are
    // compared.
    ASSERT_GT(entry.data_len, 0u);
    EXPECT_EQ(entry.data[0] & 0x0F, 0x0B) << entry.path_view();
  }
  // The empty stylesheet still gets a one-byte stream; 0x3B masked with 0x0F is 0x0B, so it meets
  // the check above too.
  const AssetEntry* empty = find_asset(m_table, "/_next/static/css/empty.css");
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->data_len, 1u);
  EXPECT_EQ(empty->data[0], 0x3B);
}

TEST_F(EmbeddedTable, DigestsMatchAnIndependentComputation) {
  // The script's output is read as one line per digest: a kind, a path and the digest, separated
  // by tabs.
  const std::string listing =
      run("python3 '" ORVANEL_TEST_DIGEST_SCRIPT "' '" ORVANEL_TEST_FRONTEND_DIR "'");
  ASSERT_FALSE(listing.empty());

  // A multiset, so the global digests are compared without regard to order, while a repeated
  // digest must appear equally often on both sides.
  std::multiset<std::string> expected_global;
  std::map<std::string, std::vector<std::string>> expected_pages;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, path, digest;
    std::getline(fields, kind, '\t');
    std::getline(fields, path, '\t');
    std::getline(fields, digest, '\t');
    if (kind == "G") expected_global.insert(digest);
    // Lines of any other kind are skipped.
    if (kind == "P") expected_pages[path].push_back(digest);
  }

  std::multiset<std::string> global;
  for (std::uint64_t i = 0; i < m_table.global_digest_count; ++i) {
    EXPECT_EQ(m_table.global_digests[i].kind, 0u);
    // 53 characters is the length of one quoted SHA-256 source.
    EXPECT_EQ(m_table.global_digests[i].text_len, 53u);
    global.emplace(m_table.global_digests[i].text_view());
  }
  EXPECT_EQ(global, expected_global);

  for (const auto& [path, content] : m_files) {
    if (!path.ends_with(".html")) continue;
    const PageScriptDigests* page = find_page_digests(m_table, path);
    ASSERT_NE(page, nullptr) << path;
    std::vector<std::string> digests;
    for (std::uint64_t i = 0; i < page->digest_count; ++i)
      digests.emplace_back(page->digests[i].text_view());
    // Page digests are compared in order; indexing expected_pages adds an empty list for a page
    // the script did not list, which then must have no digests.
    EXPECT_EQ(digests, expected_pages[path]) << path;
  }
  // The test pages carry inline scripts, one of them structured data.
  EXPECT_GE(expected_pages["/books.html"].size(), 2u);
}

TEST_F(EmbeddedTable, OpensslAgreesOnTheStartPagesInlineScript) {
  const std::string& html = m_files.at("/index.html");
  const std::string open = "<script>", close = "</script>";
  // Takes the text between the first bare "<script>" and the next "</script>"; the page's first
  // digest must belong to that script.
  const std::size_t start = html.find(open) + open.size();
  const std::string text = html.substr(start, html.find(close, start) - start);
  const fs::path file = fs::temp_directory_path() / "orvanel_inline_script.js";
  // Binary mode writes the bytes unchanged, so openssl hashes exactly the extracted text; -A keeps
  // the base64 on one line.
  std::ofstream(file, std::ios::binary) << text;
  std::string base64 =
      run("openssl dgst -sha256 -binary '" + file.string() + "' | openssl base64 -A");
  fs::remove(file);
  const PageScriptDigests* page = find_page_digests(m_table, "/index.html");
  ASSERT_NE(page, nullptr);
  ASSERT_GE(page->digest_count, 1u);
  EXPECT_EQ(page->digests[0].text_view(), "'sha256-" + base64 + "'");
}

}  // namespace
}  // namespace orvanel::context
