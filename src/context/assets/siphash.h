// SipHash-1-3 with 128-bit output: one SipRound per 8-byte block, three in
// finalisation. Used to place and find paths in the embedded perfect-hash
// maps, so the generator and the run-time look-up must agree bit for bit.
// Pure function, any thread, cannot fail.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvanel::context {

struct SipHash128 {
  std::uint64_t h1 = 0;  // first output word
  std::uint64_t h2 = 0;  // second output word

  bool operator==(const SipHash128&) const = default;
};

// `k0`/`k1` are the two key words (the little-endian halves of the 16-byte key).
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message);

}  // namespace orvanel::context
