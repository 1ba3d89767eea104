/*
 * Makes and checks the launch key: generate reads 16 random bytes and keeps only their Z85 text,
 * and matches compares a candidate against that text in constant time.
 */
#include "bridge/invoke_key.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "bridge/z85.h"

namespace pivlo::bridge {

std::expected<InvokeKey, std::string> InvokeKey::generate() {
  std::array<std::uint8_t, 16> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0)
    return std::unexpected(std::string("failed to read the invoke key from the random source: ") +
                           std::strerror(errno));
  std::optional<std::string> text = z85_encode(bytes);
  // The raw bytes are zeroed once encoded; only the text lives on.
  bytes.fill(0);
  if (!text) return std::unexpected(std::string("failed to encode the invoke key"));
  return InvokeKey(std::move(*text));
}

bool InvokeKey::matches(std::string_view candidate) const {
  return constant_time_equal(text_, candidate);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The key's length is no secret; only its bytes are.
  if (a.size() != b.size()) return false;
  // volatile keeps each accumulation a real store, so the loop runs over every byte.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace pivlo::bridge
