/*
 * Serves the framework's asset interface from the embedded tables. get finds a path with
 * find_asset and decodes its brotli stream, for_each walks every entry in table order, and
 * digests_for gathers the policy hashes for one page. The provider holds only a copy of the table
 * descriptor, and make_asset_provider is the one place here that builds it.
 */
#include "context/assets/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace orvanel::context {
namespace {

class EmbeddedAssetProvider final : public framework::AssetProvider {
 public:
  explicit EmbeddedAssetProvider(const AssetTable& table) : m_table(table) {}

  void setup() override {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const AssetEntry* entry = find_asset(m_table, key);
    if (entry == nullptr) return std::nullopt;
    return decode_brotli_stream({entry->data, static_cast<std::size_t>(entry->data_len)});
  }

  void for_each(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override {
    for (std::uint64_t i = 0; i < m_table.asset_entry_count; ++i) {
      const AssetEntry& entry = m_table.asset_entries[i];
      // The bytes passed to visit are the stored brotli stream, not the decoded file.
      visit(entry.path_view(), {entry.data, static_cast<std::size_t>(entry.data_len)});
    }
  }

  std::vector<framework::CspDigest> digests_for(std::string_view key) const override {
    const PageScriptDigests* page = find_page_digests(m_table, key);
    std::vector<framework::CspDigest> out;
    // Global digests come first and the page's follow; a page with no entry gets only the global
    // list. Each kind is cast from the stored number as it is.
    out.reserve(m_table.global_digest_count + (page ? page->digest_count : 0));
    auto append = [&out](const ScriptDigest* list, std::uint64_t count) {
      for (std::uint64_t i = 0; i < count; ++i)
        out.push_back({static_cast<framework::CspDigestKind>(list[i].kind), list[i].text_view()});
    };
    append(m_table.global_digests, m_table.global_digest_count);
    if (page != nullptr) append(page->digests, page->digest_count);
    return out;
  }

 private:
  AssetTable m_table;
};

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(
    std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Starts at the stream's size, at least one byte so there is room to write, and doubles on each
  // NEEDS_MORE_OUTPUT; a 100-byte stream that decodes to 350 bytes grows to 200, then 400, and is
  // cut back to 350.
  out.resize(std::max<std::size_t>(stored.size(), 1));
  std::size_t produced = 0;
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - out.data());
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or input that ends before the stream does.
    return std::nullopt;
  }
}

std::unique_ptr<framework::AssetProvider> make_asset_provider(const AssetTable& table) {
  return std::make_unique<EmbeddedAssetProvider>(table);
}

}  // namespace orvanel::context
