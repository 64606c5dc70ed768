// orvanel_asset_gen [--jobs N] FRONTEND_DIR OUT_SOURCE OUT_BLOB
//
// Packs a static front end into linkable tables: every file as one brotli
// stream in OUT_BLOB, and in OUT_SOURCE the perfect-hash maps, the entry
// records and the digest lists as assembler data that points into the blob
// (pulled in with .incbin, so the build never compiles a giant array literal).
//
// Files are compressed on all cores (N workers with --jobs, 1 for a serial
// pack). Each stream is kept in a cache beside OUT_BLOB under the digest of
// its content, and an output is rewritten only when its bytes change, so a
// re-exported but unchanged front end costs a read and a hash, and leaves
// the build's later steps with nothing to do.
#include <brotli/encode.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/asset_gen/chd.h"
#include "tools/asset_gen/inline_scripts.h"

namespace fs = std::filesystem;
using orvanel::asset_gen::PerfectHashMap;

namespace {

constexpr int kWindowBits = 22;
// Names the stream cache: a change of the stream's settings must not reuse
// what an older generator wrote.
constexpr std::string_view kFormat = "orvanel-assets/2 brotli q11 w22";

struct Asset {
  std::string key;  // "/" + path relative to the front-end directory
  std::string content;
  std::string content_digest;     // hex SHA-256 of the content
  std::string stored;             // raw brotli stream
  std::uint64_t blob_offset = 0;  // path bytes, then stored bytes
};

struct Page {
  std::size_t asset = 0;  // index into the asset list
  std::vector<std::string> digests;
};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  return std::move(data).str();
}

std::string compress(const std::string& content) {
  // The empty stream with a 22-bit window header (RFC 7932 section 9.2).
  if (content.empty()) return std::string(1, '\x3B');
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) throw std::runtime_error("brotli encoder unavailable");
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, kWindowBits);
  BrotliEncoderSetParameter(
      state, BROTLI_PARAM_SIZE_HINT,
      static_cast<std::uint32_t>(std::min<std::size_t>(content.size(), 1u << 30)));
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
  std::size_t available_in = content.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(content.data());
  std::size_t available_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const bool ok = BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available_in,
                                              &next_in, &available_out, &next_out, nullptr) &&
                  BrotliEncoderIsFinished(state);
  BrotliEncoderDestroyInstance(state);
  if (!ok) throw std::runtime_error("brotli encoding failed");
  out.resize(out.size() - available_out);
  return out;
}

std::string hex_sha256(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// Runs work(i) for every index on `jobs` threads, the given order first.
template <typename Work>
void for_each_parallel(const std::vector<std::size_t>& order, unsigned jobs, Work work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < order.size();) {
      try {
        work(order[i]);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<std::size_t> in_order(std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  return order;
}

std::vector<Asset> collect(const fs::path& root, unsigned jobs) {
  std::vector<Asset> assets;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string relative = fs::relative(item.path(), root).generic_string();
    assets.push_back({"/" + relative, {}, {}, {}, 0});
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  for_each_parallel(in_order(assets.size()), jobs, [&](std::size_t i) {
    assets[i].content = read_file(root / assets[i].key.substr(1));
    assets[i].content_digest = hex_sha256(assets[i].content);
  });
  return assets;
}

// Compresses what the cache does not hold, largest files first so that no
// big file starts last and leaves the other cores idle at the end.
void compress_all(std::vector<Asset>& assets, const fs::path& cache, unsigned jobs) {
  fs::create_directories(cache);
  std::vector<std::size_t> order = in_order(assets.size());
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return assets[a].content.size() > assets[b].content.size();
  });
  for_each_parallel(order, jobs, [&](std::size_t i) {
    Asset& asset = assets[i];
    const fs::path cached = cache / (asset.content_digest + ".br");
    std::error_code missing;
    if (fs::is_regular_file(cached, missing)) {
      asset.stored = read_file(cached);
      return;
    }
    asset.stored = compress(asset.content);
    // Written under a temporary name: a stopped build never leaves half a stream.
    const fs::path partial = cached.string() + ".part" + std::to_string(i);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(asset.stored.data(), static_cast<std::streamsize>(asset.stored.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
    fs::rename(partial, cached);
  });
  // Streams of files that are gone would only grow the cache.
  std::vector<std::string> kept;
  for (const auto& asset : assets) kept.push_back(asset.content_digest + ".br");
  std::sort(kept.begin(), kept.end());
  for (const auto& item : fs::directory_iterator(cache)) {
    const std::string name = item.path().filename().string();
    if (!std::binary_search(kept.begin(), kept.end(), name)) fs::remove(item.path());
  }
}

// Replaces `path` only when its bytes differ, keeping its time stamp
// otherwise so the build sees nothing new.
void write_if_changed(const fs::path& path, const std::string& bytes) {
  std::error_code missing;
  if (fs::is_regular_file(path, missing) && fs::file_size(path) == bytes.size() &&
      read_file(path) == bytes)
    return;
  const fs::path partial = path.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::rename(partial, path);
}

PerfectHashMap build_map(const std::vector<std::string_view>& keys, const char* what) {
  auto map = orvanel::asset_gen::build_perfect_hash(keys);
  if (!map) throw std::runtime_error(std::string(what) + ": " + map.error());
  return std::move(*map);
}

// Assembler text, split into several asm statements to keep each one modest.
class AsmWriter {
 public:
  void line(const std::string& text) { m_lines.push_back(text); }

  std::string cpp_source() const {
    std::string out;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      if (i % 2048 == 0) out += i == 0 ? "__asm__(\n" : ");\n__asm__(\n";
      out += "    \"";
      for (char c : m_lines[i]) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += "\\n\"\n";
    }
    if (!m_lines.empty()) out += ");\n";
    return out;
  }

 private:
  std::vector<std::string> m_lines;
};

std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string blob_ref(std::uint64_t offset) { return ".Lorvanel_blob+" + std::to_string(offset); }

int run(const fs::path& root, const fs::path& out_source, const fs::path& out_blob, unsigned jobs) {
  if (!fs::is_directory(root)) throw std::runtime_error("not a directory: " + root.string());

  std::vector<Asset> assets = collect(root, jobs);
  compress_all(assets, out_blob.string() + ".cache-" + hex_sha256(kFormat).substr(0, 16), jobs);

  // Digests: every script file, and each page's inline scripts in document order.
  std::vector<std::string> global_digests;
  std::vector<Page> pages;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (ends_with(assets[i].key, ".js"))
      global_digests.push_back(orvanel::asset_gen::sha256_source(assets[i].content));
    if (ends_with(assets[i].key, ".html")) {
      Page page{i, {}};
      for (std::string_view script : orvanel::asset_gen::inline_scripts(assets[i].content))
        page.digests.push_back(orvanel::asset_gen::inline_script_source(script));
      pages.push_back(std::move(page));
    }
  }

  std::vector<std::string_view> asset_keys;
  for (const auto& asset : assets) asset_keys.push_back(asset.key);
  std::vector<std::string_view> page_keys;
  for (const auto& page : pages) page_keys.push_back(assets[page.asset].key);
  const PerfectHashMap asset_map = build_map(asset_keys, "asset map");
  const PerfectHashMap page_map = build_map(page_keys, "page map");

  // Blob: per entry in table order its path then its stream; then the digest texts.
  std::string blob;
  std::uint64_t offset = 0;
  auto append = [&](const std::string& bytes) {
    const std::uint64_t at = offset;
    blob += bytes;
    offset += bytes.size();
    return at;
  };
  for (std::uint32_t slot : asset_map.slots) {
    Asset& asset = assets[slot];
    asset.blob_offset = append(asset.key);
    append(asset.stored);
  }
  std::vector<std::uint64_t> global_offsets;
  for (const auto& digest : global_digests) global_offsets.push_back(append(digest));
  std::vector<std::vector<std::uint64_t>> page_offsets;
  for (std::uint32_t slot : page_map.slots) {
    page_offsets.emplace_back();
    for (const auto& digest : pages[slot].digests) page_offsets.back().push_back(append(digest));
  }
  write_if_changed(out_blob, blob);

  const std::string blob_path = fs::absolute(out_blob).generic_string();
  if (blob_path.find_first_of("\"\\\n") != std::string::npos)
    throw std::runtime_error("unsupported character in output path: " + blob_path);

  AsmWriter as;
  as.line(".section .rodata.orvanel_assets,\"a\",@progbits");
  as.line(".balign 16");
  as.line(".Lorvanel_blob:");
  as.line(".incbin \"" + blob_path + "\"");
  // Records hold absolute addresses, so they live with other relocated constants.
  as.line(".section .data.rel.ro.orvanel_assets,\"aw\",@progbits");
  as.line(".balign 8");
  as.line(".Lorvanel_asset_pairs:");
  for (const auto& pair : asset_map.displacements)
    as.line(".long " + std::to_string(pair.d1) + ", " + std::to_string(pair.d2));
  as.line(".Lorvanel_asset_entries:");
  for (std::uint32_t slot : asset_map.slots) {
    const Asset& asset = assets[slot];
    as.line(".quad " + blob_ref(asset.blob_offset) + ", " + std::to_string(asset.key.size()) +
            ", " + blob_ref(asset.blob_offset + asset.key.size()) + ", " +
            std::to_string(asset.stored.size()));
  }
  as.line(".Lorvanel_global_digests:");
  for (std::size_t i = 0; i < global_digests.size(); ++i)
    as.line(".quad 0, " + blob_ref(global_offsets[i]) + ", " +
            std::to_string(global_digests[i].size()));
  as.line(".Lorvanel_page_digests:");
  std::vector<std::uint64_t> page_list_index;
  std::uint64_t written = 0;
  for (std::size_t p = 0; p < page_map.slots.size(); ++p) {
    page_list_index.push_back(written);
    const Page& page = pages[page_map.slots[p]];
    for (std::size_t i = 0; i < page.digests.size(); ++i, ++written)
      as.line(".quad 0, " + blob_ref(page_offsets[p][i]) + ", " +
              std::to_string(page.digests[i].size()));
  }
  as.line(".Lorvanel_page_pairs:");
  for (const auto& pair : page_map.displacements)
    as.line(".long " + std::to_string(pair.d1) + ", " + std::to_string(pair.d2));
  as.line(".Lorvanel_page_entries:");
  for (std::size_t p = 0; p < page_map.slots.size(); ++p) {
    const Page& page = pages[page_map.slots[p]];
    const Asset& asset = assets[page.asset];
    as.line(".quad " + blob_ref(asset.blob_offset) + ", " + std::to_string(asset.key.size()) +
            ", .Lorvanel_page_digests+" + std::to_string(page_list_index[p] * 24) + ", " +
            std::to_string(page.digests.size()));
  }
  as.line(".globl orvanel_embedded_asset_descriptor");
  as.line(".type orvanel_embedded_asset_descriptor, @object");
  as.line(".size orvanel_embedded_asset_descriptor, 96");
  as.line("orvanel_embedded_asset_descriptor:");
  as.line(".quad .Lorvanel_asset_pairs, " + std::to_string(asset_map.displacements.size()));
  as.line(".quad .Lorvanel_asset_entries, " + std::to_string(asset_map.slots.size()));
  as.line(".quad " + hex(asset_map.hash_key));
  as.line(".quad .Lorvanel_global_digests, " + std::to_string(global_digests.size()));
  as.line(".quad .Lorvanel_page_pairs, " + std::to_string(page_map.displacements.size()));
  as.line(".quad .Lorvanel_page_entries, " + std::to_string(page_map.slots.size()));
  as.line(".quad " + hex(page_map.hash_key));
  as.line(".text");

  // The blob's digest is part of the source, so the object that pulls the
  // blob in is rebuilt whenever the blob changes.
  std::ostringstream source;
  source << "// Generated by orvanel_asset_gen from " << fs::absolute(root).generic_string()
         << "; do not edit.\n"
         << "// " << kFormat << ", blob " << hex_sha256(blob) << "\n"
         << "#include \"context/assets/asset_table.h\"\n\n"
         << "extern \"C\" const orvanel::context::AssetTable orvanel_embedded_asset_descriptor;\n\n"
         << as.cpp_source() << "\n"
         << "orvanel::context::AssetTable orvanel::context::embedded_asset_table() {\n"
         << "  return orvanel_embedded_asset_descriptor;\n"
         << "}\n";
  write_if_changed(out_source, std::move(source).str());

  std::cout << "orvanel_asset_gen: " << assets.size() << " files, " << offset << " bytes stored, "
            << global_digests.size() << " script digests, " << pages.size() << " pages\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "--jobs") {
    const unsigned asked = static_cast<unsigned>(std::strtoul(args[1].c_str(), nullptr, 10));
    if (asked != 0) jobs = asked;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3) {
    std::cerr << "usage: orvanel_asset_gen [--jobs N] FRONTEND_DIR OUT_SOURCE OUT_BLOB\n";
    return 2;
  }
  try {
    return run(args[0], args[1], args[2], jobs);
  } catch (const std::exception& error) {
    std::cerr << "orvanel_asset_gen: " << error.what() << "\n";
    return 1;
  }
}
