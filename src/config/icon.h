// The default window icon, compiled in.
#pragma once

#include <cstdint>
#include <span>

namespace pivlo::config {

struct Icon {
  std::span<const std::uint8_t> rgba;  // not premultiplied, rows top to bottom, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 32 x 32 RGBA made at build time from icons/32x32.png.
Icon default_window_icon();

}  // namespace pivlo::config
