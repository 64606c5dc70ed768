// Files of known content for download tests.
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_files.h"

namespace orvanel::updater::testing {

using orvanel::testing::read_file;
using orvanel::testing::TempDir;

void write_file(const std::string& path, const std::string& bytes);

// Bytes that differ at every position, so a shifted or repeated range shows.
std::string pattern_bytes(std::size_t size, std::uint32_t seed = 1);

// Lower-case hex SHA-256 of a file's or a string's bytes.
std::string sha256_of_file(const std::string& path);
std::string sha256_of(const std::string& bytes);

}  // namespace orvanel::updater::testing
