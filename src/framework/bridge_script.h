// The page side of the command bridge, injected into the top frame of every
// page, and the forms it speaks with the native side.
//
// A call with JSON arguments is a script message "<token>\n<command, URI-
// encoded>\n<arguments as JSON>" whose reply is a text: "0" + the JSON reply,
// "1" + the JSON string of an error, "2" + the id of a byte array that the
// page then fetches from ipc://localhost/__reply/<id>?t=<token>, or "3" + the
// id of a byte array that the web-process module has already handed to the
// page (framework/gtk/web_process/byte_reply_protocol.h).
//
// A call with a raw byte payload is a POST to
// ipc://localhost/<command>?t=<token>&k=bytes carrying the bytes. The
// answer's status says what its body is: 200 a JSON reply, 202 a byte array
// to be turned into an array of numbers, 400 the JSON string of an error.
// These are all "simple" requests, so no CORS preflight is needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/bridge.h"

namespace orvanel::framework {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kBridgeMessageHandler = "__orvanelBridge";
inline constexpr std::string_view kReplyPath = "__reply/";

enum class MessageReplyKind : char {
  json = '0',
  error = '1',
  byte_array = '2',
  shared_bytes = '3',
};

// The token and the arguments refer into the message.
struct BridgeMessage {
  std::string_view token;
  std::string command;  // decoded
  std::string_view arguments;
};

// Splits a script message of the bridge; nothing if it is malformed.
std::optional<BridgeMessage> parse_bridge_message(std::string_view message);

enum class IpcStatus : unsigned { json = 200, byte_array = 202, error = 400 };

struct IpcRequestLine {
  std::string command;  // percent-decoded
  std::string token;
  bool bytes_payload = false;
};

// Parses the URL of an ipc request; nothing if it is not one.
std::optional<IpcRequestLine> parse_ipc_url(std::string_view url);

// A call as the bridge sees it, from what a page cannot forge: the window's
// label, the URL of the page in its top frame, and whether the call carried
// the token of that page's load. Only a token-holding page of the
// application scheme is local; a caller without the token is remote and
// unnamed.
CallRequest describe_call(std::string command, std::string_view window_label,
                          std::string_view page_url, bool token_matches);

// The script for one page load; `token` proves that a call comes from the top
// frame that received this script, `document` names the document it starts.
std::string bridge_script(std::string_view token, DocumentId document);

// The script that hands one document's callback messages (JSON texts) to its
// page in one go, in order; another document ignores it.
std::string delivery_script(DocumentId document,
                            const std::vector<std::pair<std::uint32_t, std::string>>& batch);

}  // namespace orvanel::framework
