#include "framework/byte_array_json.h"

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
  // Brackets, n - 1 commas and one digit per byte, plus the extra digits.
  std::size_t size = 2 * bytes.size() + 1;
  for (std::uint8_t b : bytes) size += (b >= 10) + (b >= 100);
  return size;
}

std::string encode_byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string text(byte_array_json_size(bytes), '\0');
  char* out = text.data();
  *out++ = '[';
  if (!bytes.empty()) {
    // Every element but the last is followed by at least two more bytes of text
    // (a digit and the closing bracket), so the four-byte copy stays in bounds.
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
