// Any input: the reader gives nlohmann's value or nlohmann's error text, and the writer writes
// what nlohmann's dump writes for that value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto ours = pivlo::json::read_json(text);
  nlohmann::json theirs;
  try {
    theirs = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    if (ours || ours.error() != e.what()) std::abort();
    return 0;
  }
  if (!ours) std::abort();
  // The dumps hold every type and value (1 and 1u both print "1": compare the types too).
  const std::string dumped = theirs.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (pivlo::json::write_json(theirs) != dumped) std::abort();
  if (pivlo::json::write_json(*ours) != dumped) std::abort();
  auto same_types = [](auto& self, const nlohmann::json& a, const nlohmann::json& b) -> bool {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_array())
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!self(self, a[i], b[i])) return false;
    if (a.is_object())
      for (auto it = a.begin(); it != a.end(); ++it)
        if (!self(self, *it, b.at(it.key()))) return false;
    return true;
  };
  if (!same_types(same_types, *ours, theirs)) std::abort();
  return 0;
}
