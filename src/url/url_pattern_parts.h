// Internal to URL Pattern: the part list a pattern string parses into, the
// parser, and the regular expression and pattern string generated from parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pivlo::url::pattern {

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

inline const Options kDefaultOptions{};
inline const Options kHostnameOptions{".", "", false};
inline const Options kPathnameOptions{"/", "/", false};

inline constexpr std::string_view kFullWildcardRegexp = ".*";

// Canonicalises fixed text of a component.
using EncodingCallback = std::string (*)(std::string_view);

// The part list of a pattern string (the standard's "parse a pattern string").
std::vector<Part> parse_pattern_string(std::string_view input, const Options& options,
                                       EncodingCallback encode);

// The anchored regular expression of `parts` and the names of its groups, in order.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const Options& options);
// The normalised pattern string of `parts`, as the getters give it.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const Options& options);

}  // namespace pivlo::url::pattern
