// Pictures decoded by gdk-pixbuf for the built-in "image" group: one loader
// of the named format per call, so that no other loader ever sees the bytes.
// Any thread (gdk-pixbuf loaders are independent objects).
#pragma once

#include <span>

#include "framework/plugins/image_plugin.h"

namespace orvanel::framework::gtk {

Result<plugins::RgbaImage> decode_image(plugins::ImageFormat format,
                                        std::span<const std::uint8_t> bytes);

}  // namespace orvanel::framework::gtk
