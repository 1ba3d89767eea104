// Internal to URL Pattern: one component compiled to a PCRE2 program, and
// matching against it.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "url/url_pattern_parts.h"

namespace pivlo::url::pattern {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct Component {
  std::string pattern;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;
  // The pattern is a lone "*": every input without a line terminator matches.
  bool matches_any = false;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
};

// Parses, generates and compiles; throws PatternError.
Component compile_component(std::string_view input, EncodingCallback encode,
                            const Options& options);

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// Whole-string match (the generated expressions are anchored at both ends).
// Without `need_groups` a lone "*" is decided without running the program.
bool matches(const Component& component, std::string_view input, pcre2_match_data* data,
             bool need_groups = true);

// Whether the protocol component matches one of the special schemes.
bool matches_special_scheme(const Component& protocol);

}  // namespace pivlo::url::pattern
