#include "tools/asset_gen/chd.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <unordered_set>

#include "context/assets/siphash.h"

namespace orvanel::asset_gen {
namespace {

struct KeyHash {
  std::uint32_t g, f1, f2;
};

std::uint64_t next_key(std::uint64_t& state) {
  // splitmix64: a fixed sequence, so a rebuild of the same files gives the same tables.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashMap> try_key(const std::vector<std::string_view>& keys,
                                      std::uint64_t hash_key, std::uint32_t d) {
  const auto n = static_cast<std::uint32_t>(keys.size());

  std::vector<KeyHash> hashes(n);
  std::vector<std::vector<std::uint32_t>> buckets(d);
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto h = context::siphash13_128(0, hash_key, keys[i]);
    hashes[i] = {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                 static_cast<std::uint32_t>(h.h2)};
    buckets[hashes[i].g % d].push_back(i);
  }

  // Largest buckets first, while most positions are still free.
  std::vector<std::uint32_t> order(d);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::uint32_t kFree = UINT32_MAX;
  PerfectHashMap map;
  map.hash_key = hash_key;
  map.displacements.assign(d, {0, 0});
  map.slots.assign(n, kFree);
  std::vector<std::uint32_t> trial_mark(n, 0);
  std::uint32_t trial = 0;
  std::vector<std::uint32_t> positions;

  for (std::uint32_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) break;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++trial;
        positions.clear();
        bool fits = true;
        for (std::uint32_t k : bucket) {
          const std::uint32_t pos = (d2 + hashes[k].f1 * d1 + hashes[k].f2) % n;
          if (map.slots[pos] != kFree || trial_mark[pos] == trial) {
            fits = false;
            break;
          }
          trial_mark[pos] = trial;
          positions.push_back(pos);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < bucket.size(); ++i) map.slots[positions[i]] = bucket[i];
        map.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return map;
}

constexpr int kKeysPerBucketCount = 256;

}  // namespace

framework::Result<PerfectHashMap> build_perfect_hash(const std::vector<std::string_view>& keys,
                                                     std::uint64_t first_key) {
  if (keys.size() >= UINT32_MAX) return framework::make_error("too many keys for one map");
  std::unordered_set<std::string_view> seen;
  for (std::string_view key : keys) {
    if (!seen.insert(key).second)
      return framework::make_error("duplicate key: " + std::string(key));
  }

  // The usual form first: N/5 buckets rounded up, key after key. A few small
  // key sets fit under no key at that size (few positions, few pairs to try,
  // big buckets), so the buckets then double, up to one per key, where a
  // bucket rarely holds more than one; the look-up reads the count from the
  // table, so the format stays the same.
  const auto n = static_cast<std::uint32_t>(keys.size());
  std::uint64_t state = first_key;
  std::uint64_t hash_key = first_key;
  for (std::uint32_t buckets = (n + 4) / 5;; buckets = std::min(n, buckets * 2)) {
    for (int attempt = 0; attempt < kKeysPerBucketCount; ++attempt) {
      if (auto map = try_key(keys, hash_key, buckets)) return std::move(*map);
      hash_key = next_key(state);
    }
    if (buckets >= n) break;
  }
  return framework::make_error("no hash key placed every key");
}

}  // namespace orvanel::asset_gen
