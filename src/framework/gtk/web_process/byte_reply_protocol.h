// How a large byte-array reply reaches the page without the ipc-scheme
// fetch: the UI process puts the bytes in a sealed memfd and sends it to the
// page's web process, whose module (byte_reply_module.cpp) copies them into a
// Uint8Array and hands it to the page script before the call is answered.
// Plain constants only: the module links nothing of ours.
#pragma once

#include <cstddef>

namespace orvanel::framework::web_process {

// A WebKitUserMessage with parameters (document id, reply id) as "(tt)" and
// one file descriptor; its reply says that the page holds the bytes.
inline constexpr const char* kByteReplyMessage = "orvanel.byte-reply";
inline constexpr const char* kByteReplyParameters = "(tt)";
// Called on the page's frozen bridge object: (document, id, Uint8Array).
inline constexpr const char* kBridgeObject = "__nativeBridge";
inline constexpr const char* kReceiveMethod = "__receiveBytes";
// Where the module is looked for, beside the executable.
inline constexpr const char* kModuleFolder = "web-process";
// A fetch of a smaller reply is a handful of 8 KiB pieces, no slower than
// mapping; above it, every piece is a message of its own.
inline constexpr std::size_t kSharedReplyMinimum = 64 * 1024;

}  // namespace orvanel::framework::web_process
