// The default window icon, compiled in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pivlo::config {

struct Icon {
  std::span<const std::uint8_t> rgba;  // not premultiplied, rows top to bottom, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 32 x 32 RGBA made at build time from icons/32x32.png.
Icon default_window_icon();

// The same icon at 128 x 128 and 256 x 256 (icons/128x128.png, icons/128x128@2x.png), smallest
// first: the desktop picks what fits (task switchers), and the About window shows the largest.
std::vector<Icon> larger_application_icons();

}  // namespace pivlo::config
