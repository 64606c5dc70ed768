// The page side of the command bridge, injected into the top frame of every
// page, and the request form it speaks with the native side.
//
// A call is a POST to ipc://localhost/<command>?t=<token>&k=<json|bytes>
// whose body is the JSON text of the arguments or the raw bytes. The answer's
// status says what the body is: 200 a JSON reply, 202 a byte array to be
// turned into an array of numbers, 400 the JSON string of an error. These are
// all "simple" requests, so no CORS preflight is needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanel::framework {

inline constexpr std::string_view kIpcScheme = "ipc";

enum class IpcStatus : unsigned { json = 200, byte_array = 202, error = 400 };

struct IpcRequestLine {
  std::string command;  // percent-decoded
  std::string token;
  bool bytes_payload = false;
};

// Parses the URL of an ipc request; nothing if it is not one.
std::optional<IpcRequestLine> parse_ipc_url(std::string_view url);

// The script for one page load; `token` proves that a call comes from the top
// frame that received this script.
std::string bridge_script(std::string_view token);

}  // namespace orvanel::framework
