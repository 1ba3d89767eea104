// The per-launch secret that every page call must carry.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pivlo::bridge {

class InvokeKey {
 public:
  // 16 bytes from the system's random source, Z85-encoded (20 characters).
  static std::expected<InvokeKey, std::string> generate();
  // For tests: a key with a known text.
  static InvokeKey from_text(std::string text) { return InvokeKey(std::move(text)); }

  const std::string& text() const { return text_; }
  // Compares without an early exit, so the time taken says nothing about how much matched.
  bool matches(std::string_view candidate) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Byte equality whose running time depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace pivlo::bridge
