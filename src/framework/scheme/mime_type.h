// The Content-Type of a served file: first from the content's signature, then
// from the requested path's extension. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvanel::framework {

// The type whose signature the content starts with; nothing when no signature
// matches. Plain text has no signature.
std::optional<std::string_view> sniff_mime_type(std::span<const std::uint8_t> content);

// The type served for `content` requested under `path`: the sniffed type
// (never for ".svg", never "text/plain"), otherwise the extension's type.
std::string_view mime_type_for(std::span<const std::uint8_t> content, std::string_view path);

}  // namespace orvanel::framework
