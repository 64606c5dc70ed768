/*
 * Tests the perfect hash generator against the run-time asset look-up. expect_every_key_found lays
 * the keys out in an AssetTable in the order of the map's slots and requires find_asset to return
 * each key's own entry. The size tests add the bucket count and near misses, and a sweep over many
 * small key sets requires every set to be placed. Duplicate keys, repeatable output and an empty
 * table are checked on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/assets/asset_table.h"
#include "framework/text.h"
#include "tools/asset_gen/chd.h"

namespace orvanel {
namespace {

std::vector<std::string> export_like_paths(std::size_t count) {
  std::vector<std::string> paths;
  const char* kinds[] = {".html", ".txt", ".js", ".css", ".woff2", ".png"};
  for (std::size_t i = 0; paths.size() < count; ++i) {
    paths.push_back("/_next/static/chunks/app/route-" + std::to_string(i) + "/page" + kinds[i % 6]);
  }
  paths.resize(count);
  return paths;
}

// Every stored key is found at its own position through the run-time look-up.
void expect_every_key_found(const std::vector<std::string>& paths,
                            const asset_gen::PerfectHashMap& map) {
  // An ASSERT here leaves only this helper, so the sweep below checks HasFailure to stop.
  const std::uint64_t n = paths.size();
  ASSERT_EQ(map.slots.size(), n);
  for (const auto& pair : map.displacements) {
    ASSERT_LT(pair.d1, n);
    ASSERT_LT(pair.d2, n);
  }
  std::vector<context::AssetEntry> entries;
  // Position k holds the key whose index is slots[k]; no stored bytes are needed for lookup.
  for (std::uint32_t slot : map.slots)
    entries.push_back({paths[slot].data(), paths[slot].size(), nullptr, 0});
  context::AssetTable table{};
  table.asset_displacements = map.displacements.data();
  table.asset_displacement_count = map.displacements.size();
  table.asset_entries = entries.data();
  table.asset_entry_count = entries.size();
  table.asset_hash_key = map.hash_key;
  for (const auto& path : paths) {
    const context::AssetEntry* entry = context::find_asset(table, path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->path_view(), path);
  }
}

class PerfectHashSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PerfectHashSizes, FindsEveryKeyAndOnlyExactKeys) {
  const auto paths = export_like_paths(GetParam());
  std::vector<std::string_view> keys(paths.begin(), paths.end());
  auto map = asset_gen::build_perfect_hash(keys);
  ASSERT_TRUE(map.ok()) << map.error();

  const std::uint64_t n = keys.size();
  ASSERT_EQ(map->displacements.size(), (n + 4) / 5);
  expect_every_key_found(paths, *map);

  // The helper's table went out of scope with it, so the near-miss checks build their own from the
  // same map.
  std::vector<context::AssetEntry> entries;
  for (std::uint32_t slot : map->slots)
    entries.push_back({paths[slot].data(), paths[slot].size(), nullptr, 0});
  context::AssetTable table{};
  table.asset_displacements = map->displacements.data();
  table.asset_displacement_count = map->displacements.size();
  table.asset_entries = entries.data();
  table.asset_entry_count = entries.size();
  table.asset_hash_key = map->hash_key;
  // Letter case, a missing prefix or suffix: each is another key.
  EXPECT_EQ(context::find_asset(table, framework::to_ascii_upper(paths.front())), nullptr);
  EXPECT_EQ(context::find_asset(table, paths.front().substr(1)), nullptr);
  EXPECT_EQ(context::find_asset(table, paths.front() + "/"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ExportSizes, PerfectHashSizes, ::testing::Values(1, 176, 2199));

// A small front end: one script and `n - 1` pages, named after `set`.
std::vector<std::string> small_front_end(std::size_t n, int set) {
  // For example n = 3, set = 2 gives "/_next/static/chunks/main-2.js", "/p2/page-1.html" and
  // "/p2/page-2.html"; n = 1 gives the script alone.
  std::vector<std::string> paths{"/_next/static/chunks/main-" + std::to_string(set) + ".js"};
  for (std::size_t i = 1; i < n; ++i)
    paths.push_back("/p" + std::to_string(set) + "/page-" + std::to_string(i) + ".html");
  return paths;
}

void expect_placed(std::size_t n, int set) {
  const auto paths = small_front_end(n, set);
  std::vector<std::string_view> keys(paths.begin(), paths.end());
  auto map = asset_gen::build_perfect_hash(keys);
  ASSERT_TRUE(map.ok()) << n << " keys, name set " << set << ": " << map.error();
  // The bucket count may grow past one per five keys, rounded up, but must not exceed the key
  // count.
  EXPECT_GE(map->displacements.size(), (n + 4) / 5);
  EXPECT_LE(map->displacements.size(), n);
  expect_every_key_found(paths, *map);
}

// Whatever the names, the generator places every key set. Sizes that are
// multiples of 5 leave the fewest positions per bucket and get the most name
// sets (with 10 keys, about one set in 200 fits under none of the first 32
// hash keys at N/5 buckets).
TEST(PerfectHashBuilder, PlacesEverySmallKeySet) {
  for (std::size_t n = 1; n <= 300; ++n) {
    // 400 name sets for the ten multiples of 5 up to 50 and 6 for the other 290 sizes: 4000 + 1740
    // = 5740 builds.
    const int sets = n % 5 == 0 && n <= 50 ? 400 : 6;
    for (int set = 0; set < sets; ++set) {
      expect_placed(n, set);
      // Stops at the first failing set so one fault is not reported thousands of times.
      if (HasFailure()) return;
    }
  }
}

TEST(PerfectHashBuilder, RejectsDuplicateKeys) {
  auto map = asset_gen::build_perfect_hash({"/a.html", "/b.html", "/a.html"});
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error(), "duplicate key: /a.html");
}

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
  // A value-initialized table has no entries or pages, and both look-ups must answer null.
  context::AssetTable table{};
  EXPECT_EQ(context::find_asset(table, "/index.html"), nullptr);
  EXPECT_EQ(context::find_page_digests(table, "/index.html"), nullptr);
}

}  // namespace
}  // namespace orvanel
