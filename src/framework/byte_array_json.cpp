#include "framework/byte_array_json.h"

#include <charconv>

namespace orvanel::framework {

std::size_t byte_array_json_size(std::span<const std::uint8_t> bytes) {
  std::size_t size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (auto b : bytes) size += b >= 100 ? 3 : b >= 10 ? 2 : 1;
  return size;
}

std::string encode_byte_array_json(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(byte_array_json_size(bytes));
  text.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text.push_back(',');
    auto end = std::to_chars(digits, digits + sizeof digits, bytes[i]).ptr;
    text.append(digits, end);
  }
  text.push_back(']');
  return text;
}

}  // namespace orvanel::framework
