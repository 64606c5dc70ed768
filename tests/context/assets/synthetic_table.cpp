/*
 * Builds an in-memory asset table for tests. Each file's stored bytes are compressed unless they
 * are given. Two perfect-hash maps are built, one over every path and one over paths ending in
 * ".html". Their displacement pairs, slot-ordered entries, global digests and per-page digest
 * lists are gathered into one AssetTable. That table holds raw pointers into this object's own
 * vectors and strings, so none of them may change after construction.
 */
#include "context/assets/synthetic_table.h"

#include <brotli/encode.h>

#include <stdexcept>

#include "tools/asset_gen/chd.h"

namespace orvanel::testing {

std::string brotli_compress(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  // Uses the default quality, a 22-bit window and generic mode. A failed encode throws instead of
  // returning a partial stream.
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli encoding failed");
  out.resize(size);
  return out;
}

SyntheticTable::SyntheticTable(std::vector<SyntheticFile> files,
                               std::vector<std::string> global_digests)
    : m_files(std::move(files)), m_global_texts(std::move(global_digests)) {
  // An empty stored string means compress the content. A non-empty one is kept as is, which lets
  // tests inject damaged streams.
  for (auto& file : m_files)
    if (file.stored.empty()) file.stored = brotli_compress(file.content);

  // These string_views point into m_files paths. They stay valid because m_files is not resized
  // after this point.
  std::vector<std::string_view> keys;
  std::vector<std::size_t> page_files;
  std::vector<std::string_view> page_keys;
  // page_files maps each page-key index back to its file index. Both maps need this because the
  // page map only sees the ".html" subset.
  for (std::size_t i = 0; i < m_files.size(); ++i) {
    keys.push_back(m_files[i].path);
    if (m_files[i].path.ends_with(".html")) {
      page_files.push_back(i);
      page_keys.push_back(m_files[i].path);
    }
  }
  auto asset_map = asset_gen::build_perfect_hash(keys);
  auto page_map = asset_gen::build_perfect_hash(page_keys);
  // If either map cannot be built, construction throws instead of leaving the table half-built.
  if (!asset_map || !page_map) throw std::runtime_error("perfect hash failed");

  m_asset_pairs = asset_map->displacements;
  // slots lists a file index for each slot, so entry i ends up being the file that hashes to slot
  // i.
  for (std::uint32_t slot : asset_map->slots) {
    const auto& file = m_files[slot];
    m_entries.push_back({file.path.data(), file.path.size(),
                         reinterpret_cast<const std::uint8_t*>(file.stored.data()),
                         file.stored.size()});
  }
  for (const auto& text : m_global_texts) m_global.push_back({0, text.data(), text.size()});

  m_page_pairs = page_map->displacements;
  // Reserving keeps the outer vector from reallocating while m_pages takes data() pointers into
  // its inner lists.
  m_page_lists.reserve(page_map->slots.size());
  for (std::uint32_t slot : page_map->slots) {
    // The slot indexes page_keys, so page_files turns it back into a file index.
    const auto& file = m_files[page_files[slot]];
    auto& list = m_page_lists.emplace_back();
    for (const auto& text : file.page_digests) list.push_back({0, text.data(), text.size()});
    m_pages.push_back({file.path.data(), file.path.size(), list.data(), list.size()});
  }

  // Passed in this order: asset pairs, entries, asset hash key, global digests, page pairs, pages,
  // page hash key. Each map contributes its own key.
  m_table = {m_asset_pairs.data(), m_asset_pairs.size(), m_entries.data(), m_entries.size(),
             asset_map->hash_key,  m_global.data(),      m_global.size(),  m_page_pairs.data(),
             m_page_pairs.size(),  m_pages.data(),       m_pages.size(),   page_map->hash_key};
}

}  // namespace orvanel::testing
