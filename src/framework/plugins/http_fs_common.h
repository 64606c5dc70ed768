// What the HTTP and file-system plugins share: resource ids, and the call
// payloads of their commands that carry bytes (a request body, a file's
// content). A page sends those in one of two forms:
//
//  - a JSON argument object whose data member is a text (sent as its UTF-8
//    bytes) or an array of numbers 0..255;
//  - a raw byte payload (Uint8Array) framed as: 4 bytes, big-endian, the
//    length N of a header; N bytes, the header, a JSON object holding the
//    other arguments; the rest, the data bytes as they stand.
//
// Either way the handler sees the arguments as a JSON object (read with
// framework::get_arg on the view below) and the data as bytes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/invoke.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

inline constexpr std::size_t kMaxPayloadHeader = 64 * 1024;

struct BytePayload {
  // The call with its body replaced by the argument object; answering it
  // answers the original call.
  Invoke args;
  // Absent when the data member is missing or null in a JSON call.
  std::optional<std::vector<std::uint8_t>> data;
};

// Ids of the open things of both plugins (requests, responses, files, line
// readers), unique in the process so that one id never names two things.
std::uint32_t next_resource_id();

// A JSON integer 0..max, whether the reader stored it signed or unsigned.
std::optional<std::uint64_t> whole_number(const Json& value, std::uint64_t max);

// The call's "rid" argument.
Result<std::uint32_t> get_resource_id(const Invoke& call);

// `data_key` names the data member of the JSON form ("body", "data"). Fails
// with the bridge's argument wording on a malformed payload.
Result<BytePayload> split_byte_payload(const Invoke& call, std::string_view data_key);

// A JSON text or array of numbers 0..255 as bytes.
Result<std::vector<std::uint8_t>> json_to_bytes(const Invoke& call, std::string_view key,
                                                const Json& value);

}  // namespace orvanel::framework::plugins
