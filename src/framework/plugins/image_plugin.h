// The built-in "image" command group: pictures a page hands to other commands
// (menu and tray icons) or reads back as RGBA pixels. Each image is a
// resource: "new", "from_bytes" and "from_path" answer its id, "rgba" and
// "size" read it, "plugin:resources|close" releases it, and so does the end
// of the document that made it.
//
//  - "new": {"rgba", "width", "height"}, the pixels as 8-bit RGBA rows from
//    top to bottom (an array of numbers, or the framed byte payload of
//    http_fs_common.h with "rgba" as its data);
//  - "from_bytes": {"bytes"} (array or framed payload), a PNG, JPEG or ICO
//    file's bytes;
//  - "from_path": {"path", "baseDir"?} named as the fs plugin names files and
//    admitted by the fs plugin's scope for reading, exactly as "read_file"
//    would be: an image command never reads what the page could not read;
//  - "rgba": {"rid"} answers the pixels as a byte array;
//  - "size": {"rid"} answers {"width", "height"}.
//
// Decoding is the decoder's (the window backend's image library); the kind
// of a file is told from its first bytes here, and no other kind reaches the
// decoder. "from_bytes" and "from_path" read and decode on the worker pool;
// the other commands answer at once on the main thread. Failures: bad arguments, a forbidden path,
// a file that cannot be read, bytes that are no picture of the three kinds, a picture larger than
// kMaxImageSide on a side or kMaxImageBytes of pixels, too many open images, an unknown id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/bridge.h"
#include "framework/plugin.h"
#include "framework/result.h"

namespace orvanel::framework::plugins {

inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::size_t kMaxImageBytes = 256u * 1024 * 1024;
inline constexpr std::size_t kMaxOpenImages = 1024;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

enum class ImageFormat { png, jpeg, ico };

// The format the bytes begin with; nothing for any other content.
std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> bytes);

// Decodes a whole file of the format; fails with a message on malformed
// bytes and on pictures beyond the limits above. Any thread.
using ImageDecoder = std::function<Result<RgbaImage>(ImageFormat, std::span<const std::uint8_t>)>;

// The access the fs plugin's "read_file" would get for a call from this
// message: its scopes decide which paths "from_path" may read. Null when
// that call would be refused. Any thread.
using FsReadAccess = std::function<std::shared_ptr<const acl::CallAccess>(const InvokeMessage&)>;

// The check of the command "plugin:fs|read_file" made by `check`.
FsReadAccess fs_read_access(AccessCheck check);

std::unique_ptr<Plugin> make_image_plugin(ImageDecoder decoder, FsReadAccess fs_access);

}  // namespace orvanel::framework::plugins
