// The default window icon's pixels, generated at build time from
// config/icons/32x32.png (tools/icons/png_to_cpp.py). Static, read-only.
#pragma once

#include <array>
#include <cstdint>

namespace orvanel::context::generated {

inline constexpr std::uint32_t kWindowIconSide = 32;

// Rows top to bottom, four bytes (R, G, B, A) per pixel.
extern const std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4> kWindowIconRgba;

}  // namespace orvanel::context::generated
