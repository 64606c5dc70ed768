/*
 * Checks that encode_byte_array_json gives the same text as the general JSON writer for a byte
 * vector, and that byte_array_json_size predicts that text's exact length. The inputs are chosen
 * edge cases, every byte value once, a seeded random run, and long runs of one value.
 */
#include "framework/byte_array_json.h"

#include <gtest/gtest.h>

#include <random>

#include "framework/json.h"

namespace orvanel::framework {
namespace {

// The JSON library writes a byte vector as an array of numbers, so {97,98,99} becomes
// "[97,98,99]".
std::string reference_text(const std::vector<std::uint8_t>& bytes) { return Json(bytes).dump(); }

TEST(ByteArrayJson, MatchesTheJsonWriter) {
  std::vector<std::uint8_t> every_value(256);
  for (int i = 0; i < 256; ++i) every_value[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> random(10'001);
  // The fixed seed gives the same random bytes on every run, so a failure can be repeated.
  std::mt19937 engine(42);
  for (auto& b : random) b = static_cast<std::uint8_t>(engine());

  // Short inputs end on each digit width, where the last element is written apart;
  // long runs of one width fill the size count's per-lane tallies to the top.
  const std::vector<std::vector<std::uint8_t>> inputs = {{},
                                                         {0},
                                                         {9},
                                                         {10},
                                                         {255},
                                                         {1, 2},
                                                         {255, 0},
                                                         {0, 255},
                                                         {97, 98, 99},
                                                         every_value,
                                                         random,
                                                         std::vector<std::uint8_t>(3001, 255),
                                                         std::vector<std::uint8_t>(3001, 100),
                                                         std::vector<std::uint8_t>(3001, 99),
                                                         std::vector<std::uint8_t>(3001, 10),
                                                         std::vector<std::uint8_t>(3001, 9),
                                                         std::vector<std::uint8_t>(3001, 128)};
  // Both the text and the predicted size are checked: {9} gives "[9]" of 3 chars, {10} gives
  // "[10]" of 4, and {255,0} gives "[255,0]" of 7.
  for (const auto& bytes : inputs) {
    const std::string text = encode_byte_array_json(bytes);
    EXPECT_EQ(text, reference_text(bytes));
    EXPECT_EQ(byte_array_json_size(bytes), text.size());
  }
}

}  // namespace
}  // namespace orvanel::framework
