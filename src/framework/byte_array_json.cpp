#include "framework/byte_array_json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace orvanel::framework {

namespace {

// The decimal digits of each byte value followed by a comma, padded to four
// bytes so that every element is one fixed-size copy.
struct DigitTable {
  std::array<std::array<char, 4>, 256> cells{};
  std::array<std::uint8_t, 256> lengths{};  // digits plus the comma

  constexpr DigitTable() {
    for (int value = 0; value < 256; ++value) {
      char digits[3];
      int count = 0;
      if (value >= 100) digits[count++] = static_cast<char>('0' + value / 100);
      if (value >= 10) digits[count++] = static_cast<char>('0' + value / 10 % 10);
      digits[count++] = static_cast<char>('0' + value % 10);
      for (int i = 0; i < count; ++i) cells[value][i] = digits[i];
      cells[value][count] = ',';
      lengths[value] = static_cast<std::uint8_t>(count + 1);
    }
  }
};

constexpr DigitTable kDigits;

}  // namespace

std::size_t byte_array_json_size(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 2;
  // Brackets, n - 1 commas and one digit per byte, plus a digit for each byte of
  // at least 10 and another for each of at least 100.
  std::size_t size = 2 * bytes.size() + 1;
  const std::uint8_t* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Eight bytes at a time: the high bit of each byte lane answers both tests
  // (a lane's low seven bits plus 118, or plus 28, cannot carry into the next
  // lane). Lanes add at most 2 per step, so 127 steps fit in a byte.
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
  while (n - i >= 8) {
    std::uint64_t lanes = 0;
    const std::size_t stop = i + std::min<std::size_t>((n - i) / 8, 127) * 8;
    for (; i < stop; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t high = word & kHigh;
      const std::uint64_t low = word & kLow;
      const std::uint64_t at_least_10 = ((low + 0x7676767676767676ull) | high) & kHigh;
      const std::uint64_t at_least_100 = ((low + 0x1C1C1C1C1C1C1C1Cull) | high) & kHigh;
      lanes += (at_least_10 >> 7) + (at_least_100 >> 7);
    }
    lanes = (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
    size += (lanes * 0x0001000100010001ull) >> 48;
  }
  for (; i < n; ++i) size += (data[i] >= 10) + (data[i] >= 100);
  return size;
}

std::string encode_byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string text(byte_array_json_size(bytes), '\0');
  // Every element but the last is followed by at least two more bytes of text
  // (a digit and the closing bracket), so its four-byte copy stays in bounds.
  char* out = text.data();
  *out++ = '[';
  if (!bytes.empty()) {
    const std::size_t last = bytes.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
      const std::uint8_t b = bytes[i];
      std::memcpy(out, kDigits.cells[b].data(), 4);
      out += kDigits.lengths[b];
    }
    const std::uint8_t b = bytes[last];
    const std::size_t digits = kDigits.lengths[b] - 1u;
    std::memcpy(out, kDigits.cells[b].data(), digits);
    out += digits;
  }
  *out++ = ']';
  assert(out == text.data() + text.size());
  return text;
}

}  // namespace orvanel::framework
