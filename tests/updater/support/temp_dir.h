// A fresh directory under the system's temporary directory, removed with
// everything below it when dropped.
#pragma once

#include <filesystem>
#include <string>

namespace orvanel::updater::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Bytes that differ at every position, so a shifted or repeated range shows.
std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1);

// Lower-case hex SHA-256 of a file's or a string's bytes.
std::string sha256_of_file(const std::string& path);
std::string sha256_of(const std::string& bytes);

}  // namespace orvanel::updater::testing
