// Label patterns: `*` any run, `?` one character, `[...]` classes (with `!`
// or `^` negation and ranges); case-sensitive, matched against the whole label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pivlo::access {

class Glob {
 public:
  // Nothing for a malformed pattern (an unterminated class).
  static std::optional<Glob> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  explicit Glob(std::string source) : source_(std::move(source)) {}
  std::string source_;
};

}  // namespace pivlo::access
