// Figures for the two costs the main thread pays: one discovery over a large
// walked tree, and turning a 25 MiB clippings file into its reply text. The
// reply is measured against reading the file alone and against reading it plus
// copying a buffer as large as the reply text.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "framework/byte_array_json.h"
#include "kindle_clippings/discovery.h"
#include "kindle_clippings/entries.h"
#include "kindle_clippings/kindle_clippings.h"
#include "kindle_clippings/read.h"

namespace fs = std::filesystem;
using namespace orvanel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs body the given number of times and returns the middle time after sorting: with 21 runs that
// is index 10, with 5 runs index 2.
double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Creates the parent folders first so the stream can open the path.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// An empty asm statement that takes the value's address and clobbers memory, so the compiler must
// treat the value as read and cannot drop the work that produced it.
template <typename T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

void bench_discovery(const fs::path& base) {
  // 10 x 10 directories of 100 files each below a walked root, a clippings file
  // in every second leaf directory.
  const fs::path root = base / "Volumes" / "Kindle";
  // 10 x 10 leaf folders of 100 files each gives 10,000 counted files; the 10 middle folders plus
  // the 100 leaves make the 110 in the printed line.
  std::size_t entries = 0;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) {
      const fs::path leaf = root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
      fs::create_directories(leaf);
      for (int f = 0; f < 100; ++f) {
        std::ofstream(leaf / ("note-" + std::to_string(f) + ".txt")) << "x";
        ++entries;
      }
      // a * 10 + b is even exactly when b is even, so five leaves per a and 50 clippings files in
      // all.
      if ((a * 10 + b) % 2 == 0) std::ofstream(leaf / "My Clippings.txt") << "clip";
    }
  }
  const kindle_clippings::DiscoveryRoots roots{base / "Volumes", std::nullopt};
  std::size_t found = 0;
  // found keeps the count from the last of the 21 runs.
  const double ms =
      median_ms(21, [&] { found = kindle_clippings::discover_kindle_clippings(roots).size(); });
  std::printf("discovery: %zu files in 110 directories, %zu found: %.2f ms (median of 21)\n",
              entries, found, ms);
}

void bench_reply(const fs::path& base, const char* label,
                 const std::vector<std::uint8_t>& content) {
  const fs::path path = base / label;
  write_file(path, content);
  const std::uint64_t size = content.size();

  // A string as long as the encoded reply, so the copy figure moves as many bytes as encoding
  // writes.
  const std::size_t reply_size = framework::byte_array_json_size(content);
  const std::string reply_like(reply_size, '7');

  const auto read = [&] {
    // Reads with the limit equal to the file's own size; a failed read aborts rather than time
    // nothing.
    auto bytes = kindle_clippings::read_clippings_file_limited(path, size);
    if (!bytes) std::abort();
    return std::move(bytes).value();
  };

  double read_ms = 0, copy_ms = 0, encode_ms = 0, encode_only_ms = 0;
  // Interleaved so that a change of machine load touches every figure alike.
  for (int round = 0; round < 3; ++round) {
    read_ms += median_ms(5, [&] { keep(read()); });
    copy_ms += median_ms(5, [&] {
      auto bytes = read();
      std::string copy = reply_like;
      keep(bytes);
      keep(copy);
    });
    encode_ms += median_ms(5, [&] {
      auto bytes = read();
      keep(framework::encode_byte_array_json(bytes));
    });
    // Encodes the in-memory content with no file read, isolating the encoder.
    encode_only_ms += median_ms(5, [&] { keep(framework::encode_byte_array_json(content)); });
  }
  // Each figure becomes the mean of its three medians.
  read_ms /= 3, copy_ms /= 3, encode_ms /= 3, encode_only_ms /= 3;

  std::printf("%s: %.1f MiB file, reply text %.1f MB\n", label, size / 1048576.0, reply_size / 1e6);
  std::printf("  read alone          %8.2f ms\n", read_ms);
  std::printf("  read + copy         %8.2f ms\n", copy_ms);
  // Set against read plus copy rather than read alone, so the ratio counts only the encoder's work
  // beyond moving the reply's bytes.
  std::printf("  read + encode       %8.2f ms   (%.2fx read + copy; goal <= 2x)\n", encode_ms,
              encode_ms / copy_ms);
  std::printf("  encode alone        %8.2f ms   (%.0f MB/s of reply text)\n", encode_only_ms,
              reply_size / 1e6 / (encode_only_ms / 1000));
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "orvanel-kc-bench-XXXXXX").native();
  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path base = pattern;

  bench_discovery(base);

  // 1024 bytes under the reader's maximum, so both files stay inside the limit.
  const std::size_t size = kindle_clippings::KINDLE_CLIPPINGS_MAX_BYTES - 1024;
  std::vector<std::uint8_t> random(size);
  std::mt19937_64 engine(7);
  for (auto& b : random) b = static_cast<std::uint8_t>(engine());
  bench_reply(base, "random-bytes", random);

  // Clippings are mostly text: letters and punctuation, with some multi-byte UTF-8.
  std::vector<std::uint8_t> text(size);
  const std::string sample =
      "==========\nThe Way of Heaven (Laozi)\n- Your Highlight on page 12 | Added on Monday\n\n"
      "\xE9\x81\x93\xE5\x8F\xAF\xE9\x81\x93\xEF\xBC\x8C\xE9\x9D\x9E\xE5\xB8\xB8\xE9\x81\x93\n";
  // The sample repeats cyclically, so the last copy may stop inside a multi-byte sequence.
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<std::uint8_t>(sample[i % sample.size()]);
  bench_reply(base, "clippings-text", text);

  // The error_code overload keeps a failed clean-up from throwing.
  std::error_code ignored;
  fs::remove_all(base, ignored);
  return 0;
}
