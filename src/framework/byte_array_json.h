// The JSON text of a byte sequence as an array of numbers 0..255, written
// straight into one buffer sized up front (a 25 MiB file makes ~90 MB of text).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvanel::framework {

std::size_t byte_array_json_size(std::span<const std::uint8_t> bytes);
std::string encode_byte_array_json(std::span<const std::uint8_t> bytes);

}  // namespace orvanel::framework
