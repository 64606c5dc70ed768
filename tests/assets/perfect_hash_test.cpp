/*
 * Tests the build-time perfect hash generator together with the run-time asset look-up. A test
 * builds a map from generated paths, lays the keys out in an AssetTable in the order the map's
 * slots give, and asks find_asset for every key and for near misses. Other tests cover duplicate
 * keys, repeatable output and an empty table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/assets/asset_table.h"
#include "tools/asset_gen/chd.h"

namespace orvanel {
namespace {

std::vector<std::string> export_like_paths(std::size_t count) {
  std::vector<std::string> paths;
  const char* kinds[] = {".html", ".txt", ".js", ".css", ".woff2", ".png"};
  // One path per step, with the extensions cycling every six: i = 7 gives
  // "/_next/static/chunks/app/route-7/page.txt".
  for (std::size_t i = 0; paths.size() < count; ++i) {
    paths.push_back("/_next/static/chunks/app/route-" + std::to_string(i) + "/page" +
                    kinds[i % 6]);
  }
  paths.resize(count);
  return paths;
}

class PerfectHashSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PerfectHashSizes, FindsEveryKeyAndOnlyExactKeys) {
  const auto paths = export_like_paths(GetParam());
  std::vector<std::string_view> keys(paths.begin(), paths.end());
  auto map = asset_gen::build_perfect_hash(keys);
  ASSERT_TRUE(map.ok()) << map.error();

  const std::uint64_t n = keys.size();
  // One displacement pair per five keys, rounded up: 1 key gives 1 pair, 176 give 36, 2199 give
  // 440.
  ASSERT_EQ(map->displacements.size(), (n + 4) / 5);
  for (const auto& pair : map->displacements) {
    EXPECT_LT(pair.d1, n);
    EXPECT_LT(pair.d2, n);
  }

  std::vector<context::AssetEntry> entries;
  // Position k of the table holds the key whose index is slots[k]; the entry carries the key text
  // and no stored bytes, which lookup does not need.
  for (std::uint32_t slot : map->slots)
    entries.push_back({paths[slot].data(), paths[slot].size(), nullptr, 0});
  // Value-initialized, so the page map and digest fields stay empty; only the asset map is filled
  // in.
  context::AssetTable table{};
  table.asset_displacements = map->displacements.data();
  table.asset_displacement_count = map->displacements.size();
  table.asset_entries = entries.data();
  table.asset_entry_count = entries.size();
  table.asset_hash_key = map->hash_key;

  for (const auto& path : paths) {
    const context::AssetEntry* entry = context::find_asset(table, path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path_view(), path);
  }
  // Letter case, a missing prefix or suffix: each is another key.
  std::string upper = paths.front();
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(context::find_asset(table, upper), nullptr);
  EXPECT_EQ(context::find_asset(table, paths.front().substr(1)), nullptr);
  EXPECT_EQ(context::find_asset(table, paths.front() + "/"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ExportSizes, PerfectHashSizes, ::testing::Values(1, 176, 2199));

TEST(PerfectHashBuilder, RejectsDuplicateKeys) {
  auto map = asset_gen::build_perfect_hash({"/a.html", "/b.html", "/a.html"});
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error(), "duplicate key: /a.html");
}

// Building twice from the same keys must give the same hash key and layout, so the generated table
// is the same on every build of the same front end.
TEST(PerfectHashBuilder, SameKeysGiveTheSameTables) {
  const auto paths = export_like_paths(300);
  std::vector<std::string_view> keys(paths.begin(), paths.end());
  auto first = asset_gen::build_perfect_hash(keys);
  auto second = asset_gen::build_perfect_hash(keys);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->hash_key, second->hash_key);
  EXPECT_EQ(first->slots, second->slots);
}

TEST(PerfectHashLookup, EmptyMapFindsNothing) {
  context::AssetTable table{};
  EXPECT_EQ(context::find_asset(table, "/index.html"), nullptr);
  EXPECT_EQ(context::find_page_digests(table, "/index.html"), nullptr);
}

}  // namespace
}  // namespace orvanel
