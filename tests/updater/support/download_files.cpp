/*
 * Writes test files, makes deterministic byte patterns, and hashes strings or files with SHA-256
 * through OpenSSL's EVP interface. Digests come back as lower-case hex text.
 */
#include "updater/support/download_files.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace orvanel::updater::testing {

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so a failed open and a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string pattern_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // The added 1 keeps seed 0 from starting at zero, a state that xor-shifting would never leave.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    // Three xor-shift steps per byte. Only the low 8 bits of each state are kept.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

namespace {

std::string hex(const unsigned char* data, unsigned int size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first; for example, byte 0xA3 becomes "a3".
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

struct Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free};
  Digest() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
  void update(const void* data, std::size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // size receives the digest length, 32 bytes for SHA-256.
    EVP_DigestFinal_ex(context.get(), out, &size);
    return hex(out, size);
  }
};

}  // namespace

std::string sha256_of(const std::string& bytes) {
  Digest digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish();
}

std::string sha256_of_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A missing file yields a marker instead of a throw. It never equals a hex digest, so
  // comparisons fail and show the path.
  if (file == nullptr) return "(missing " + path + ")";
  Digest digest;
  std::vector<char> buffer(1 << 20);
  std::size_t got = 0;
  // Reads 1 MiB at a time until fread returns 0.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    digest.update(buffer.data(), got);
  std::fclose(file);
  return digest.finish();
}

}  // namespace orvanel::updater::testing
