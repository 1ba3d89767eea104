// Label patterns: `*` any run, `?` one character, `[...]` classes (with `!`
// or `^` negation and ranges); case-sensitive, matched against the whole label.
#pragma once

#include <memory>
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
  struct Program;  // the compiled tokens; absent for a plain literal
  Glob(std::string source, std::shared_ptr<const Program> program)
      : source_(std::move(source)), program_(std::move(program)) {}
  std::string source_;
  // Shared so that copying a grant out of the table stays cheap.
  std::shared_ptr<const Program> program_;
};

}  // namespace pivlo::access
