// The window icon compiled in and the bundle icons on disk, checked against an
// independent PNG decoder (gdk-pixbuf) rather than our own generator.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "context/config/app_config.h"

namespace orvanel::context {
namespace {

// The icons sit in an "icons" folder under the same config directory the configuration uses.
const std::filesystem::path kIconDir = std::filesystem::path(ORVANEL_CONFIG_DIR) / "icons";

// A missing file leaves the stream failed and returns an empty vector. Decoding that gives an
// empty picture, which the size checks then reject.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Picture {
  int width = 0, height = 0;
  // Four bytes per pixel, with rows of width × 4 bytes and no padding.
  std::vector<std::uint8_t> rgba;  // tightly packed rows
};

// Decodes PNG bytes with gdk-pixbuf; an empty picture on failure.
Picture decode_png(const std::uint8_t* data, std::size_t size) {
  Picture out;
  // The loader is forced to the PNG type. Without a PNG loader it returns null and the picture
  // stays empty.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return out;
  // close is what finishes decoding. The && skips close after a failed write, and the loader is
  // still released at the end.
  bool ok = gdk_pixbuf_loader_write(loader, data, size, nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so its pixels are copied out before the loader is released.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) {
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    // Rows may be padded past width × channels, so each pixel is found through the row stride.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        // Three-channel images get an alpha of 255, so they count as opaque.
        out.rgba.insert(out.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar(255)});
      }
    }
  }
  g_object_unref(loader);
  return out;
}

Picture decode_png(const std::vector<std::uint8_t>& bytes) {
  return decode_png(bytes.data(), bytes.size());
}

bool fully_opaque(const std::vector<std::uint8_t>& rgba) {
  // Starts at index 3, the first alpha byte, and steps one pixel at a time.
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  // An empty buffer is not opaque, so a failed decode can never pass.
  return !rgba.empty();
}

// Reads four bytes big-endian, as the icns lengths are stored. le32 and le16 read the
// little-endian fields of the ICO directory.
std::uint32_t be32(const std::uint8_t* p) {
  return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

TEST(DefaultWindowIcon, IsTheOpaque32x32Png) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes gives 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_TRUE(fully_opaque({icon.rgba.begin(), icon.rgba.end()}));
  // Borrowed, not copied: every call sees the same static bytes.
  EXPECT_EQ(icon.rgba.data(), default_window_icon().rgba.data());

  auto png = decode_png(read_bytes(kIconDir / "32x32.png"));
  ASSERT_EQ(png.width, 32);
  ASSERT_EQ(png.height, 32);
  // The two-range form of std::equal also fails if the decoded buffer has a different length.
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), png.rgba.begin(), png.rgba.end()));
}

TEST(DefaultWindowIcon, ShowsYellowOrbOverDarkBlueGround) {
  auto rgba = default_window_icon().rgba;
  // Pixel (x, y) starts at byte (y × 32 + x) × 4, so (16, 4) starts at byte 528.
  auto pixel = [&](int x, int y) { return &rgba[(y * 32 + x) * 4]; };
  const std::uint8_t* corner = pixel(0, 0);
  EXPECT_GT(corner[2], corner[0]);  // blue dominates the ground
  // The corner's three channels must add up to less than 240, which keeps the ground dark.
  EXPECT_LT(corner[0] + corner[1] + corner[2], 3 * 80);
  const std::uint8_t* orb = pixel(16, 4);  // upper part of the orb, above the sign
  EXPECT_GT(orb[0], 200);
  EXPECT_GT(orb[1], 150);
  EXPECT_LT(orb[2], orb[1]);  // yellow: red and green well above blue
}

TEST(BundleIcons, PngFilesHaveTheirSizesAndAreOpaque) {
  const std::pair<const char*, int> files[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, side] : files) {
    auto png = decode_png(read_bytes(kIconDir / name));
    EXPECT_EQ(png.width, side) << name;
    EXPECT_EQ(png.height, side) << name;
    EXPECT_TRUE(fully_opaque(png.rgba)) << name;
  }
}

TEST(BundleIcons, IcnsHoldsPngEntriesOfTheStatedSizes) {
  auto bytes = read_bytes(kIconDir / "icon.icns");
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), "icns", 4), 0);
  // The header's big-endian length must equal the whole file size.
  EXPECT_EQ(be32(&bytes[4]), bytes.size());
  const std::pair<std::string, int> expected[] = {{"icp5", 32}, {"ic07", 128}, {"ic08", 256}};
  // Entries start after the 8-byte header. Each one holds a 4-byte type and a big-endian length
  // that includes those 8 bytes, so its PNG data is length − 8 bytes.
  std::size_t pos = 8;
  for (const auto& [type, side] : expected) {
    ASSERT_LE(pos + 8, bytes.size()) << type;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[pos]), 4), type);
    std::uint32_t length = be32(&bytes[pos + 4]);
    ASSERT_LE(pos + length, bytes.size()) << type;
    auto png = decode_png(&bytes[pos + 8], length - 8);
    EXPECT_EQ(png.width, side) << type;
    EXPECT_TRUE(fully_opaque(png.rgba)) << type;
    pos += length;
  }
  // Ending exactly at the file's end means no entries follow the three expected ones.
  EXPECT_EQ(pos, bytes.size());
}

TEST(BundleIcons, IcoDirectoryPointsAtPngEntries) {
  auto bytes = read_bytes(kIconDir / "icon.ico");
  ASSERT_GE(bytes.size(), 6u);
  // The ICO header is a reserved zero, the type and the count, each two bytes little-endian.
  EXPECT_EQ(le16(&bytes[0]), 0);
  EXPECT_EQ(le16(&bytes[2]), 1);  // icon, not cursor
  ASSERT_EQ(le16(&bytes[4]), 3);
  const int sides[] = {32, 128, 256};
  for (int i = 0; i < 3; ++i) {
    // Directory entries are 16 bytes each from offset 6, so the third one begins at 6 + 32 = 38.
    const std::uint8_t* entry = &bytes[6 + 16 * i];
    // A width byte of 0 stands for 256, since one byte cannot hold 256.
    int stated = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(stated, sides[i]);
    EXPECT_EQ(le16(entry + 6), 32);  // bits per pixel
    // The image size sits at entry offset 8 and the file offset at entry offset 12. The assert
    // stops the test before reading past the end.
    std::uint32_t size = le32(entry + 8), offset = le32(entry + 12);
    ASSERT_LE(std::size_t(offset) + size, bytes.size());
    auto png = decode_png(&bytes[offset], size);
    EXPECT_EQ(png.width, sides[i]);
    EXPECT_TRUE(fully_opaque(png.rgba));
  }
}

}  // namespace
}  // namespace orvanel::context
