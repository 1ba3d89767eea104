// Page-supplied `notify` options: any JSON must be read or refused without a fault, and
// whatever is handed to the desktop must be valid UTF-8 without NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/notification/delivery_request.h"
#include "services/notification/notification_options.h"

namespace {

void check_desktop_text(const std::string& text) {
  if (pivlo::services::desktop_text(text) != text) std::abort();  // not yet clean
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Raw bytes straight into the text cleaner, as a page's title could carry them.
  check_desktop_text(pivlo::services::desktop_text(input));

  const nlohmann::json options = nlohmann::json::parse(input, nullptr, false);
  if (options.is_discarded()) return 0;
  auto decoded = pivlo::services::decode_notification_options(options);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  const auto request =
      pivlo::services::make_delivery_request(*decoded, {"pivlo", "io.pivlo.desktop", "Pivlo"});
  check_desktop_text(request.title);
  check_desktop_text(request.body);
  if (request.sound_name) check_desktop_text(*request.sound_name);
  if (request.identifier.size() != 36) std::abort();
  return 0;
}
