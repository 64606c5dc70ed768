// Builds asset tables in memory, laid out as the generator lays them out, so
// tests can serve files and damaged streams that the real front end lacks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/assets/asset_table.h"

namespace orvanel::testing {

struct SyntheticFile {
  std::string path;                       // "/"-rooted key
  std::string content;                    // decoded bytes
  std::string stored;                     // empty: compress `content`; otherwise stored as given
  std::vector<std::string> page_digests;  // for ".html" files
};

class SyntheticTable {
 public:
  SyntheticTable(std::vector<SyntheticFile> files, std::vector<std::string> global_digests);
  SyntheticTable(const SyntheticTable&) = delete;
  SyntheticTable& operator=(const SyntheticTable&) = delete;

  const context::AssetTable& table() const { return m_table; }

 private:
  std::vector<SyntheticFile> m_files;
  std::vector<std::string> m_global_texts;
  std::vector<context::DisplacementPair> m_asset_pairs, m_page_pairs;
  std::vector<context::AssetEntry> m_entries;
  std::vector<context::ScriptDigest> m_global;
  std::vector<std::vector<context::ScriptDigest>> m_page_lists;
  std::vector<context::PageScriptDigests> m_pages;
  context::AssetTable m_table{};
};

// One raw brotli stream with a 22-bit window, as the generator stores files.
std::string brotli_compress(const std::string& content);

}  // namespace orvanel::testing
