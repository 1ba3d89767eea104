// An image the page handed to the shell: straight RGBA pixels, rows top to bottom.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "services/core/resource_table.h"

namespace pivlo::services::core {

class Image final : public Resource {
 public:
  Image(platform::Bytes rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  const platform::Bytes& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  const platform::Bytes rgba_;
  const std::uint32_t width_, height_;
};

// Decoding of image file formats is not part of this build.
inline constexpr const char* kImageDecodingUnavailable =
    "decoding image files is not available in this build; pass RGBA pixels to `Image.new`";

}  // namespace pivlo::services::core
