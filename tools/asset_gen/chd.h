// Build-time construction of the minimal perfect-hash maps (hash and
// displace). Whatever it returns places every key at its own position under
// the run-time look-up in context/assets. Runs in the generator and in tests;
// single-threaded; fails only on duplicate keys (and, in theory, on keys
// whose hashes agree under every hash key tried).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets/asset_table.h"
#include "framework/result.h"

namespace orvanel::asset_gen {

struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  // ceil(N / 5) pairs; more, up to N, for the rare key set that needs them.
  std::vector<context::DisplacementPair> displacements;
  // slots[position] = index into the caller's key list of the key stored there.
  std::vector<std::uint32_t> slots;
};

inline constexpr std::uint64_t kFirstHashKey = 0xB33780D1DB3DCB27ULL;

// Tries `first_key`, then further keys derived from it, until every key gets
// its own position with displacements below N. The same keys always give the
// same map.
framework::Result<PerfectHashMap> build_perfect_hash(const std::vector<std::string_view>& keys,
                                                     std::uint64_t first_key = kFirstHashKey);

}  // namespace orvanel::asset_gen
