// WHATWG URL Pattern: construction from a constructor string or a dictionary,
// compilation of each component to a regular expression (PCRE2, UTF mode)
// once, and test/exec against URLs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url/url.h"

namespace pivlo::url {

// The dictionary form of a pattern or of an input (URLPatternInit).
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// One component's match: the input and the named groups (absent group: nullopt).
struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  // What exec was given: the input (and base URL) string, or the dictionary.
  std::vector<std::variant<std::string, UrlPatternInit>> inputs;
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// The dictionary a constructor string stands for, components still in pattern
// syntax and absent ones absent (so callers can tell "" from missing before
// they compile it with UrlPattern::create). No base-URL or protocol check.
std::optional<UrlPatternInit> parse_constructor_string(std::string_view input,
                                                       std::string* error = nullptr);

class UrlPattern {
 public:
  // Builds and compiles; the error text says what was wrong (TypeError in the standard).
  static std::optional<UrlPattern> create(std::string_view constructor_string,
                                          std::optional<std::string_view> base_url = std::nullopt,
                                          UrlPatternOptions options = {},
                                          std::string* error = nullptr);
  static std::optional<UrlPattern> create(const UrlPatternInit& init,
                                          UrlPatternOptions options = {},
                                          std::string* error = nullptr);

  // Thread-safe: matching allocates its own match data.
  bool test(const Url& url) const;
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The component pattern strings as the getters give them.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);
  ~UrlPattern();

  struct Impl;  // the compiled components; defined in the implementation

 private:
  explicit UrlPattern(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;  // compiled once, shared by copies
};

}  // namespace pivlo::url
