// Costs of the asset path: a look-up against the bare hash of the same key,
// serving a 1 MB script against a bare brotli decode of the same stream, and
// building one page's policy with an export's worth of digests.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <random>

#include "context/assets/embedded_assets.h"
#include "context/assets/siphash.h"
#include "context/assets/synthetic_table.h"
#include "framework/scheme/asset_scheme.h"
#include "framework/scheme/page_policy.h"
#include "support/allocation_counter.h"

namespace {

using namespace orvanel;

// One stored key, used both as the table entry that BM_LookupOfStoredKey finds and as the input
// BM_SipHashOfKey hashes, so the two figures cover the same bytes.
constexpr const char* kKey = "/_next/static/chunks/app/bazi/chart/page-4f1c2a9e7b3d5c60.js";

// Made with new and never deleted, so the returned reference stays valid for the whole run; the
// lambda runs once, on the first call.
const testing::SyntheticTable& export_sized_table() {
  static const testing::SyntheticTable* table = [] {
    std::vector<testing::SyntheticFile> files;
    files.push_back({kKey, "x", {}, {}});
    // Stops at 2,199 files: kKey plus route-0.js through route-2197.js.
    for (int i = 0; files.size() < 2199; ++i)
      files.push_back({"/_next/static/chunks/route-" + std::to_string(i) + ".js", "x", {}, {}});
    return new testing::SyntheticTable(std::move(files), {});
  }();
  return *table;
}

void BM_SipHashOfKey(benchmark::State& state) {
  const std::string_view key = kKey;
  // Hashes the key with fixed arguments each round; set against the look-up below, it shows what
  // the look-up adds over the hash alone.
  for (auto _ : state)
    benchmark::DoNotOptimize(context::siphash13_128(0, 0xB33780D1DB3DCB27ULL, key));
}
BENCHMARK(BM_SipHashOfKey);

void BM_LookupOfStoredKey(benchmark::State& state) {
  const context::AssetTable& table = export_sized_table().table();
  const std::string_view key = kKey;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(context::find_asset(table, key));
  // A total over all rounds rather than a per-call rate, so any nonzero figure shows that the
  // look-up allocated at least once.
  state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}
BENCHMARK(BM_LookupOfStoredKey);

// Seeded with 7, so every run builds and compresses the same text; words are joined by spaces with
// an occasional "v" plus a number below 5000, and the final resize trims the last word's overshoot
// to exactly size bytes.
std::string script_text(std::size_t size) {
  std::mt19937 random(7);
  const char* words[] = {"function", "return",   "const",     "let", "this", "props",
                         "children", "useState", "useEffect", "=>",  "{",    "}",
                         "(",        ")",        ";",         "\n"};
  std::string text;
  while (text.size() < size) {
    text += words[random() % 16];
    text += ' ';
    if (random() % 5 == 0) text += "v" + std::to_string(random() % 5000) + " ";
  }
  text.resize(size);
  return text;
}

// Members are destroyed in reverse order, so provider goes before the table it was made from; the
// constructor likewise needs table set before make_asset_provider is given table->table().
struct ScriptFixture {
  std::string text = script_text(1 << 20);
  std::unique_ptr<testing::SyntheticTable> table;
  std::unique_ptr<framework::AssetProvider> provider;
  std::string stored;

  ScriptFixture() {
    // The buffer starts at brotli's worst-case bound; the encoder writes the real length back into
    // size, and the resize below shrinks stored to it.
    stored.resize(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = stored.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(stored.data()));
    stored.resize(size);
    table = std::make_unique<testing::SyntheticTable>(
        std::vector<testing::SyntheticFile>{{"/big.js", text, stored, {}},
                                            {"/index.html", "<p>x</p>", {}, {}}},
        std::vector<std::string>{});
    provider = context::make_asset_provider(table->table());
  }
};

const ScriptFixture& script_fixture() {
  static const ScriptFixture fixture;
  return fixture;
}

void BM_BareBrotliDecode1MB(benchmark::State& state) {
  const auto& f = script_fixture();
  // Allocated once, outside the loop, so only decoding is timed.
  std::vector<std::uint8_t> out(f.text.size());
  for (auto _ : state) {
    // Reset every round, because the decoder overwrites size with the number of bytes it produced.
    std::size_t size = out.size();
    BrotliDecoderDecompress(f.stored.size(), reinterpret_cast<const std::uint8_t*>(f.stored.data()),
                            &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Counted in uncompressed bytes, like BM_Serve1MBScript, so both report throughput on the same
  // 1,048,576 bytes per round.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_BareBrotliDecode1MB)->Unit(benchmark::kMicrosecond);

void BM_Serve1MBScript(benchmark::State& state) {
  const auto& f = script_fixture();
  framework::ShellSecuritySettings security;
  security.csp = "default-src 'self'; script-src 'self'";
  for (auto _ : state) {
    auto response = framework::serve_asset_request("app://localhost/big.js", *f.provider, security);
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
}
BENCHMARK(BM_Serve1MBScript)->Unit(benchmark::kMicrosecond);

void BM_PagePolicy447Plus37(benchmark::State& state) {
  std::vector<std::string> digests;
  for (int i = 0; i < 447 + 37; ++i) {
    // 447 + 37 = 484 digests, each 'sha256-' plus 43 copies of one letter that cycles A to Z with
    // i, then "=".
    std::string d = "'sha256-" + std::string(43, static_cast<char>('A' + i % 26)) + "='";
    digests.push_back(d);
  }
  std::vector<framework::CspDigest> list;
  for (const auto& d : digests) list.push_back({framework::CspDigestKind::script, d});
  const std::string policy =
      "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
      "style-src 'self' 'unsafe-inline' blob: https://fonts.googleapis.com "
      "https://cdn.jsdelivr.net; "
      "img-src 'self' data: blob: asset: http://localhost:* http://127.0.0.1:* http://10.0.2.2:* "
      "https://www.orvanel.com https://orvanel.com; font-src 'self' data: blob: "
      "https://fonts.gstatic.com https://cdn.jsdelivr.net; connect-src 'self' http://ipc.localhost "
      "http://localhost:* http://127.0.0.1:* http://10.0.2.2:* https://www.orvanel.com "
      "https://orvanel.com https://accounts.google.com https://oauth2.googleapis.com "
      "https://github.com https://api.github.com ws://localhost:* wss://www.orvanel.com "
      "wss://orvanel.com ipc: app:; frame-ancestors 'none'; base-uri 'self'; form-action 'self'";
  // A page without placeholders is scanned but never changed, so one copy serves every round.
  std::string text(60 * 1024, 'p');
  // Each round builds the whole policy from the long base text and all 484 digests.
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        framework::build_page_policy(policy, list, text, framework::CspModification::allowed));
  }
}
BENCHMARK(BM_PagePolicy447Plus37)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
