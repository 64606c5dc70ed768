/*
 * Computes SipHash-1-3 with 128-bit output over a byte string. The key words are mixed into the
 * four-word State, each whole 8-byte block is absorbed with one round, a final block carries the
 * tail and the length, and two runs of three rounds produce h1 and h2.
 */
#include "context/assets/siphash.h"

#include <bit>
#include <cstring>

namespace orvanel::context {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Reads each block as little-endian on any host, so the result does not depend on byte order.
std::uint64_t load_le64(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
  } else {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
  }
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view message) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // 128-bit output variant

  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  const std::size_t size = message.size();
  const std::size_t whole = size & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le64(data + i));

  // Last block: the remaining bytes with the length's low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  // For an 11-byte message, one whole block is absorbed first, and the last word holds 11 in its
  // top byte with bytes 8 to 10 in its low three; only the length's low byte survives, so 300
  // enters as 44.
  for (std::size_t i = whole; i < size; ++i) last |= std::uint64_t{data[i]} << (8 * (i - whole));
  s.absorb(last);

  s.v2 ^= 0xee;
  s.round();
  s.round();
  s.round();
  SipHash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.round();
  s.round();
  s.round();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace orvanel::context
