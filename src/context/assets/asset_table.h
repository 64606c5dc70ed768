// The embedded front end's read-only tables and their descriptor. The records
// are laid out exactly as the build-time generator writes them (little-endian,
// 64-bit addresses and lengths); `AssetTable` is the twelve values that name
// them. Everything here is immutable static data: any thread may read it, no
// lock is needed, nothing can fail except a look-up that finds nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvanel::context {

struct DisplacementPair {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct AssetEntry {
  const char* path;  // "/"-rooted URL path, no terminator
  std::uint64_t path_len;
  const std::uint8_t* data;  // one raw brotli stream
  std::uint64_t data_len;

  std::string_view path_view() const { return {path, static_cast<std::size_t>(path_len)}; }
};

struct ScriptDigest {
  std::uint64_t kind;  // 0 = script, 1 = style
  const char* text;    // "'sha256-<base64>'"
  std::uint64_t text_len;

  std::string_view text_view() const { return {text, static_cast<std::size_t>(text_len)}; }
};

struct PageScriptDigests {
  const char* path;
  std::uint64_t path_len;
  const ScriptDigest* digests;
  std::uint64_t digest_count;

  std::string_view path_view() const { return {path, static_cast<std::size_t>(path_len)}; }
};

static_assert(sizeof(DisplacementPair) == 8);
static_assert(sizeof(AssetEntry) == 32);
static_assert(sizeof(ScriptDigest) == 24);
static_assert(sizeof(PageScriptDigests) == 32);

struct AssetTable {
  const DisplacementPair* asset_displacements;
  std::uint64_t asset_displacement_count;
  const AssetEntry* asset_entries;
  std::uint64_t asset_entry_count;
  std::uint64_t asset_hash_key;

  const ScriptDigest* global_digests;
  std::uint64_t global_digest_count;

  const DisplacementPair* page_displacements;
  std::uint64_t page_displacement_count;
  const PageScriptDigests* page_entries;
  std::uint64_t page_entry_count;
  std::uint64_t page_hash_key;
};

static_assert(sizeof(AssetTable) == 12 * 8);

// Position that the perfect-hash look-up assigns to `key` in a map of
// `entry_count` entries; the caller still compares the key stored there.
// Returns entry_count when the map is empty.
std::uint64_t perfect_hash_position(std::string_view key, std::uint64_t hash_key,
                                    const DisplacementPair* displacements,
                                    std::uint64_t displacement_count, std::uint64_t entry_count);

const AssetEntry* find_asset(const AssetTable& table, std::string_view path);
const PageScriptDigests* find_page_digests(const AssetTable& table, std::string_view path);

// The tables compiled into this executable from the front-end directory.
AssetTable embedded_asset_table();

}  // namespace orvanel::context
