// The "image" core plugin: images made from raw RGBA pixels, kept as resources.
#include "command/invocation.h"
#include "services/core/args.h"
#include "services/core/command_support.h"
#include "services/core/image.h"
#include "services/core/plugins.h"

namespace pivlo::services::core {

namespace {

// `rgba` as a byte array: every element an integer 0..255.
std::expected<platform::Bytes, std::string> rgba_arg(const command::Invocation& inv) {
  // Rejects, in this order, a binary payload, a missing key, a value that is not an array, and
  // then the first element that is not an integer from 0 to 255. An integral double such as 255.0
  // is accepted; 256 or 1.5 is rejected, and the error names that element.
  if (inv.has_bytes_payload())
    return std::unexpected(command::bytes_payload_error(inv.command, "rgba"));
  const nlohmann::json* value = inv.raw_arg("rgba");
  if (value == nullptr) return std::unexpected(command::missing_key_error(inv.command, "rgba"));
  if (!value->is_array())
    return std::unexpected(
        command::invalid_args_error(inv.command, "rgba", "expected a byte array"));
  platform::Bytes bytes;
  bytes.reserve(value->size());
  for (const auto& element : *value) {
    auto byte = as_unsigned(element);
    if (!byte || *byte > 255)
      return std::unexpected(command::invalid_args_error(
          inv.command, "rgba", "expected a byte array, found the element " + element.dump()));
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

// Builds decimal text by hand because std::to_string has no overload for unsigned __int128. The
// do-while makes 0 come out as "0".
std::string decimal(unsigned __int128 n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

// Reads rgba, width and height in that order and returns the first error. The byte count must
// equal width × height × 4; for example, a 2x3 image needs exactly 24 bytes.
JsonResult new_image(ResourceTable& table, const command::Invocation& inv) {
  auto rgba = rgba_arg(inv);
  if (!rgba) return std::unexpected(rgba.error());
  auto width = uint_arg(inv, "width");
  if (!width) return std::unexpected(width.error());
  auto height = uint_arg(inv, "height");
  if (!height) return std::unexpected(height.error());
  // 128 bits: 2^31 x 2^31 x 4 would wrap to 0 in 64 and pass with no pixels at all.
  unsigned __int128 expected = static_cast<unsigned __int128>(*width) * *height * 4;
  if (rgba->size() != expected)
    return std::unexpected("the RGBA data of a " + std::to_string(*width) + "x" +
                           std::to_string(*height) + " image must be " + decimal(expected) +
                           " bytes long, got " + std::to_string(rgba->size()));
  auto image = std::make_shared<Image>(std::move(*rgba), *width, *height);
  // Registers the image in the shared table, and what add returns becomes the resolved answer.
  return table.lock()->add(std::move(image));
}

// The rid must name a resource that get_as<Image> yields; an unknown id and an id that belongs to
// some other kind of resource give the same invalid-resource error.
std::expected<std::shared_ptr<Image>, std::string> image_arg(ResourceTable& table,
                                                             const command::Invocation& inv) {
  auto rid = uint_arg(inv, "rid");
  if (!rid) return std::unexpected(rid.error());
  auto image = table.lock()->get_as<Image>(*rid);
  if (!image) return std::unexpected(invalid_resource_error(*rid));
  return image;
}

}  // namespace

// `rgba` answers with the raw pixel bytes through resolve_bytes, and `size` answers with a width
// and height object.
command::Plugin make_image_plugin(std::shared_ptr<ResourceTable> resources) {
  command::PluginBuilder builder("image");
  builder.command(
      "new", [resources](command::Invocation inv) { answer(inv, new_image(*resources, inv)); });
  builder.command("rgba", [resources](command::Invocation inv) {
    auto image = image_arg(*resources, inv);
    if (!image) return inv.responder.reject(image.error());
    inv.responder.resolve_bytes((*image)->rgba());
  });
  builder.command("size", [resources](command::Invocation inv) {
    auto image = image_arg(*resources, inv);
    if (!image) return inv.responder.reject(image.error());
    inv.responder.resolve({{"width", (*image)->width()}, {"height", (*image)->height()}});
  });
  // These two commands are registered only so that callers get the fixed "decoding unavailable"
  // rejection.
  for (const char* command : {"from_bytes", "from_path"}) {
    builder.command(command, [](command::Invocation inv) {
      inv.responder.reject(std::string(kImageDecodingUnavailable));
    });
  }
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
