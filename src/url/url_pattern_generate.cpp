// What a part list becomes: the regular expression a component is compiled
// from, and the pattern string the getters return.
#include "url/url_pattern_parts.h"
#include "url/url_pattern_tokenizer.h"

namespace pivlo::url::pattern {
namespace {

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

}  // namespace

// Puts a backslash before each byte that is regexp syntax, e.g. "a.b/" becomes "a\.b\/"; bytes of
// multi-byte UTF-8 are above 0x7F and pass unchanged.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// Same for pattern syntax, e.g. "a:b" becomes "a\:b"; '/' and '.' stay bare.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

// With the pathname delimiter "/" this gives "[^\/]+?": one or more non-delimiter characters,
// matched lazily.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Each non-fixed part adds exactly one capturing group and one name, so names[i] names group i +
// 1.
std::pair<std::string, std::vector<std::string>> generate_regexp(const std::vector<Part>& parts,
                                                                 const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const Part& part : parts) {
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    // Plain and optional parts capture one occurrence; repeated ones put the whole repetition
    // inside the capture.
    bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + regexp_value + ")" + std::string(modifier);
      } else {
        result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
      }
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // Under pathname options ":p+" with prefix "/" becomes
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))": the group holds every segment with its inner
    // separators but not the leading prefix, and ZeroOrMore adds a trailing '?'.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

// Writes each part in its shortest pattern form, adding '{' and '}' only where the bare form would
// parse into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + std::string(modifier);
      }
      continue;
    }
    // Names beginning with a digit are not written; such parts show only their regexp or wildcard.
    bool custom_name = !is_ascii_digit(first_code_point(part.name));
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare ":a" directly followed by something that reads as more of it needs braces: fixed "b"
    // after it would read as ":ab", and an unnamed "(\d+)" would become :a's own regexp.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = is_ascii_digit(first_code_point(next->name));
      }
    }
    // Fixed text ending in the prefix character, as "/foo/" before an unprefixed ":id", would lend
    // that character to the part as its prefix, so the part is written "{:id}".
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::FixedText && !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A named full wildcard is written ":name(.*)"; an unnamed one is '*' except after an
      // unmodified non-fixed part written bare, where '*' would read as that part's modifier.
      if (!custom_name &&
          (!previous || previous->type == PartType::FixedText ||
           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // A suffix starting with a name character gets a backslash so it is not read as part of the
    // name: name "a" with suffix "b" is written "{:a\b}".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace pivlo::url::pattern
