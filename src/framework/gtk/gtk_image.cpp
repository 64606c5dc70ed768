/*
 * Decodes PNG, JPEG or ICO bytes into tightly packed 8-bit RGBA with a gdk-pixbuf loader made for
 * the named type. While the loader reads the header, a size-prepared handler checks the dimensions
 * and records a refusal in a SizeCheck on the caller's stack. After writing and closing, the
 * pixbuf's rows are copied out and padding is dropped. Three-channel pictures get an opaque alpha
 * byte. Every exit unrefs the loader, which owns the pixbuf.
 */
#include "framework/gtk/gtk_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace orvanel::framework::gtk {
namespace {

// The return after the switch covers values outside the enum's cases.
const char* loader_type(plugins::ImageFormat format) {
  switch (format) {
    case plugins::ImageFormat::png:
      return "png";
    case plugins::ImageFormat::jpeg:
      return "jpeg";
    case plugins::ImageFormat::ico:
      return "ico";
  }
  return "png";
}

// Written by on_size_prepared through the signal's user data; decode_image reads it after closing.
struct SizeCheck {
  bool too_large = false;
};

// Before the loader allocates the picture: one beyond the limits is shrunk to
// a single pixel, so a hostile header never makes it allocate, and refused
// once loading ends.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  // Computed in 64 bits, so 70000 × 70000 (4.9e9 pixels) neither wraps nor passes the byte check
  // by overflow.
  auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (width <= 0 || height <= 0 || width > int(plugins::kMaxImageSide) ||
      height > int(plugins::kMaxImageSide) || pixels * 4 > plugins::kMaxImageBytes) {
    static_cast<SizeCheck*>(data)->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

// Takes ownership of `error` and frees it; null gives only the base text.
std::string error_text(GError* error) {
  std::string text = "cannot decode the picture";
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return text;
}

}  // namespace

Result<plugins::RgbaImage> decode_image(plugins::ImageFormat format,
                                        std::span<const std::uint8_t> bytes) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_type(format), &error);
  if (loader == nullptr) return make_error(error_text(error));
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);
  // All bytes go in one write; size-prepared fires inside it once the header is parsed.
  bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // Closing is needed in every case; its error matters only after a good write.
  GError* close_error = nullptr;
  // When the write failed, close gets no error slot, so `error` stays the write's own error.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &close_error : nullptr);
  if (!written || !closed) {
    g_object_unref(loader);
    return make_error(error_text(written ? close_error : error));
  }
  if (check.too_large) {
    g_object_unref(loader);
    return make_error("the picture is too large");
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The copy below assumes one byte per sample in RGB order, so anything else is refused.
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return make_error("cannot decode the picture");
  }
  plugins::RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // A row may be padded past width × channels. For example, 3 pixels × 3 channels is 9 bytes, but
  // the stride can be 12. So input rows advance by stride while output rows advance by width × 4.
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  // The pixels belong to the pixbuf, which belongs to the loader, so they are copied before the
  // loader is unreffed.
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* row = pixels + std::size_t(y) * std::size_t(stride);
    std::uint8_t* out = image.rgba.data() + std::size_t(y) * image.width * 4;
    if (channels == 4) {
      std::memcpy(out, row, std::size_t{image.width} * 4);
      continue;
    }
    // Pictures without alpha are fully opaque.
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Takes R, G and B from each pixel, stepping by the input's channel count.
      std::memcpy(out + x * 4, row + x * std::size_t(channels), 3);
      out[x * 4 + 3] = 0xFF;
    }
  }
  g_object_unref(loader);
  return image;
}

}  // namespace orvanel::framework::gtk
