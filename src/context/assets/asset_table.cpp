/*
 * Looks up embedded front-end files and their per-page script digests in two perfect-hash maps.
 * Each path hashes with SipHash-1-3 under the map's own key to exactly one slot, and the caller
 * then compares the path stored there, so a path that is not stored yields nullptr rather than a
 * wrong entry.
 */
#include "context/assets/asset_table.h"

#include "context/assets/siphash.h"

namespace orvanel::context {

std::uint64_t perfect_hash_position(std::string_view key, std::uint64_t hash_key,
                                    const DisplacementPair* displacements,
                                    std::uint64_t displacement_count, std::uint64_t entry_count) {
  if (entry_count == 0 || displacement_count == 0) return entry_count;
  // The high half of h1 picks a displacement pair, and the low halves of h1 and h2 are mixed with
  // it; for d1=3, d2=5, f1=2, f2=1 the sum is 12, and with 10 entries the slot is 2.
  const SipHash128 hash = siphash13_128(0, hash_key, key);
  const auto g = static_cast<std::uint32_t>(hash.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(hash.h1);
  const auto f2 = static_cast<std::uint32_t>(hash.h2);
  const DisplacementPair& pair = displacements[g % displacement_count];
  // Wrapping 32-bit arithmetic is part of the table format.
  const std::uint32_t mixed = pair.d2 + f1 * pair.d1 + f2;
  return mixed % entry_count;
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  const std::uint64_t index =
      perfect_hash_position(path, table.asset_hash_key, table.asset_displacements,
                            table.asset_displacement_count, table.asset_entry_count);
  if (index >= table.asset_entry_count) return nullptr;
  const AssetEntry& entry = table.asset_entries[index];
  return entry.path_view() == path ? &entry : nullptr;
}

const PageScriptDigests* find_page_digests(const AssetTable& table, std::string_view path) {
  const std::uint64_t index =
      perfect_hash_position(path, table.page_hash_key, table.page_displacements,
                            table.page_displacement_count, table.page_entry_count);
  if (index >= table.page_entry_count) return nullptr;
  const PageScriptDigests& entry = table.page_entries[index];
  return entry.path_view() == path ? &entry : nullptr;
}

}  // namespace orvanel::context
