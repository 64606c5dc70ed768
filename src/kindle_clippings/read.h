// Guarded reading of a clippings file that a discovery would accept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "kindle_clippings/kindle_clippings.h"

namespace orvanel::kindle_clippings {

// Reads at most the limit plus one byte. Opens without following a final link and
// without blocking, and refuses anything but a regular file on the descriptor, so
// a name swapped for a FIFO or device after its status was taken cannot stall.
framework::Result<std::vector<std::uint8_t>> read_clippings_file_limited(
    const std::filesystem::path& path, std::uint64_t size_hint);

// The body of `read_kindle_clippings_file`, with the roots passed in.
framework::Result<std::vector<std::uint8_t>> read_kindle_clippings(std::string_view path,
                                                                   const DiscoveryRoots& roots);

}  // namespace orvanel::kindle_clippings
