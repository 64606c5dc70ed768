// Pictures decoded by gdk-pixbuf, alone and behind the "image" group: the
// exact pixels of a small PNG, the other two kinds, and hostile files.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "framework/gtk/gtk_image.h"
#include "framework/plugins/plugin_harness.h"

namespace orvanel::framework::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;
using plugins::ImageFormat;

// 3 x 2 pixels, 8-bit RGBA, written by a small encoder of our own.
const Bytes kPng = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06,
                    0x00, 0x00, 0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x1c, 0x49, 0x44,
                    0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x1b, 0x80,
                    0x14, 0x90, 0x06, 0x62, 0x46, 0x26, 0x66, 0x96, 0x5f, 0x0d, 0xec, 0xff, 0x01,
                    0x90, 0x4a, 0x0b, 0x03, 0xbd, 0xdd, 0x3b, 0x9b, 0x00, 0x00, 0x00, 0x00, 0x49,
                    0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// Six pixels of four bytes each, 24 values in all. They include partly and fully transparent
// pixels whose colour bytes must come back exactly as listed.
const Bytes kPngPixels = {255, 0,   0,   255, 0, 255, 0, 128, 0,   0,   255, 255,
                          255, 255, 255, 0,   1, 2,   3, 4,   250, 128, 7,   255};

// A solid 5 x 3 picture saved by gdk-pixbuf in `type`.
Bytes saved_as(const char* type) {
  // The picture is RGB with no alpha, so the saved file has none and the decoder must supply full
  // opacity.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 3);
  // gdk_pixbuf_fill takes the colour as 0xRRGGBBAA, which the checks later compare with 0x30 and
  // 0xC0.
  gdk_pixbuf_fill(pixbuf, 0x3080C0FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  // EXPECT rather than ASSERT is used because gtest's ASSERT cannot return from a function that
  // returns a value. On failure, buffer stays null and size 0, so an empty vector comes back.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) << type;
  // The caller owns the buffer gdk-pixbuf filled, so it is copied out and then released with
  // g_free.
  Bytes bytes(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

TEST(GtkImage, FromBytesOfASmallPngGivesItsSizeAndPixels) {
  testing::TempDir root;
  testing::PluginHarness harness(root.path());
  // The plugin decodes through decode_image; from_bytes answers a resource id that the size and
  // rgba calls take.
  auto image = plugins::make_image_plugin(&decode_image, nullptr);
  ASSERT_TRUE(harness.setup(*image));
  auto made = harness.call(*image, "plugin:image|from_bytes", {{"bytes", kPng}});
  ASSERT_TRUE(made.ok) << made.value;
  Json rid = made.value;
  EXPECT_EQ(harness.call(*image, "plugin:image|size", {{"rid", rid}}).value,
            Json::parse(R"({"width":3,"height":2})"));
  EXPECT_EQ(harness.call(*image, "plugin:image|rgba", {{"rid", rid}}).value, Json(kPngPixels));
}

TEST(GtkImage, JpegAndIconDecode) {
  for (auto [type, format] :
       {std::pair{"jpeg", ImageFormat::jpeg}, std::pair{"ico", ImageFormat::ico}}) {
    SCOPED_TRACE(type);
    Bytes bytes = saved_as(type);
    ASSERT_EQ(plugins::sniff_image_format(bytes), format);
    auto decoded = decode_image(format, bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 5u);
    EXPECT_EQ(decoded->height, 3u);
    // 5 × 3 pixels × 4 bytes = 60, because output is always four bytes per pixel even though the
    // source had no alpha.
    ASSERT_EQ(decoded->rgba.size(), 5u * 3 * 4);
    // JPEG is lossy; the colour stays near, the alpha is whole.
    EXPECT_NEAR(decoded->rgba[0], 0x30, 8);
    EXPECT_NEAR(decoded->rgba[2], 0xC0, 8);
    EXPECT_EQ(decoded->rgba[3], 0xFF);
  }
}

TEST(GtkImage, HostileFilesFailWithAMessage) {
  // 30 bytes end before the header chunk is complete.
  Bytes cut(kPng.begin(), kPng.begin() + 30);  // inside the header
  // The same header claiming 20000 x 20000 pixels (CRC mended), then nothing.
  Bytes huge(kPng.begin(), kPng.begin() + 33);
  // 0x4e20 big-endian is 20000. It is written into both four-byte size fields.
  const std::uint8_t side[] = {0x00, 0x00, 0x4e, 0x20};
  std::memcpy(&huge[16], side, 4);
  std::memcpy(&huge[20], side, 4);
  // This is CRC-32 with the reflected polynomial 0xEDB88320, taken over bytes 12 to 28: the chunk
  // type and its 13 data bytes. (0u - (crc & 1)) is all ones when the low bit is set and zero
  // otherwise, so the polynomial is XORed in only then.
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= huge[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xffffffffu;
  // The CRC is stored big-endian in bytes 29 to 32, the last four of the 33 copied.
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  // With only the end chunk following, the file declares a huge image but holds no pixel data.
  huge.insert(huge.end(), kPng.end() - 12, kPng.end());  // IEND

  Bytes garbage_jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F',
                        'I',  'F',  0xFF, 0xFF, 0x00, 0x01, 0x02};
  Bytes garbage_ico = {0, 0,  1, 0,    1,    0,    0xFF, 0xFF, 0, 0, 1,
                       0, 32, 0, 0xFF, 0xFF, 0xFF, 0x7F, 22,   0, 0, 0};
  // The "png named jpeg" case requires decode_image to follow the format it is given rather than
  // sniffing the bytes itself.
  const std::tuple<const char*, Bytes, ImageFormat> cases[] = {
      {"cut", cut, ImageFormat::png},
      {"huge", huge, ImageFormat::png},
      {"garbage jpeg", garbage_jpeg, ImageFormat::jpeg},
      {"garbage ico", garbage_ico, ImageFormat::ico},
      {"png named jpeg", kPng, ImageFormat::jpeg},
  };
  for (const auto& [name, bytes, format] : cases) {
    SCOPED_TRACE(name);
    auto decoded = decode_image(format, bytes);
    // Every case must fail, and with a non-empty message.
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
  }
}

}  // namespace
}  // namespace orvanel::framework::gtk
