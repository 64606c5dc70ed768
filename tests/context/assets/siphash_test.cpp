/*
 * Tests the 128-bit SipHash-1-3 function against a published vector and a table-key example, and
 * checks that message length alone changes the hash. It also checks perfect_hash_position against
 * a worked example, using hand-built displacement tables.
 */
#include "context/assets/siphash.h"

#include <gtest/gtest.h>

#include "context/assets/asset_table.h"

namespace orvanel::context {
namespace {

TEST(SipHash13_128, MatchesPublishedVectorForEmptyMessage) {
  // Key bytes 00..0f; output bytes e7 7e bc b2 27 88 a5 be fd 62 db 6a dd 30 30 01.
  const SipHash128 hash = siphash13_128(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL, "");
  // h1 holds the first eight output bytes read little-endian and h2 holds the next eight, so e7 7e
  // bc b2 27 88 a5 be becomes 0xBEA58827B2BC7EE7.
  EXPECT_EQ(hash.h1, 0xBEA58827B2BC7EE7ULL);
  EXPECT_EQ(hash.h2, 0x013030DD6ADB62FDULL);
}

TEST(SipHash13_128, MatchesTheTableKeyExample) {
  const SipHash128 hash = siphash13_128(0, 0xB33780D1DB3DCB27ULL, "/index.html");
  EXPECT_EQ(hash.h1, 0x8F78CBE8EC479DF1ULL);
  EXPECT_EQ(hash.h2, 0x3815FAC56FF540FCULL);
}

TEST(SipHash13_128, EveryTailLengthChangesTheHash) {
  // Messages of 0..16 bytes exercise each partial last block and the length byte.
  const std::string text = "0123456789abcdef";
  std::vector<SipHash128> seen;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const SipHash128 hash = siphash13_128(0, 1, std::string_view(text).substr(0, n));
    // Each of the 17 prefixes, from 0 to 16 bytes, is compared with every earlier hash, so a
    // collision between any two lengths fails with that length.
    for (const auto& other : seen) EXPECT_FALSE(hash == other) << n;
    seen.push_back(hash);
  }
  // A single NUL byte must hash differently from the empty message, so the length has to count
  // even when the content bytes are zero.
  EXPECT_FALSE(siphash13_128(0, 1, std::string_view("\0", 1)) == siphash13_128(0, 1, ""));
}

TEST(PerfectHashPosition, FollowsTheWorkedExample) {
  constexpr std::uint64_t kKey = 0xB33780D1DB3DCB27ULL;
  // The example's sizes are used: 440 pairs and 2199 slots for assets, 36 pairs and 176 slots for
  // pages. Only the bucket that the example names gets a nonzero pair.
  std::vector<DisplacementPair> asset_pairs(440, {0, 0});
  asset_pairs[128] = {0, 843};
  EXPECT_EQ(perfect_hash_position("/index.html", kKey, asset_pairs.data(), 440, 2199), 756u);

  std::vector<DisplacementPair> page_pairs(36, {0, 0});
  page_pairs[20] = {12, 58};
  EXPECT_EQ(perfect_hash_position("/index.html", kKey, page_pairs.data(), 36, 176), 18u);
}

}  // namespace
}  // namespace orvanel::context
