// One URL Pattern component: its pattern compiled once to a PCRE2 program.
#include "url/url_pattern_component.h"

#include <algorithm>
#include <cstdint>

#include "url/url_pattern_error.h"
#include "url/url_pattern_regexp.h"

namespace pivlo::url::pattern {
namespace {

std::unique_ptr<pcre2_code, CodeDeleter> compile_regexp(const std::string& source,
                                                        bool ignore_case) {
  std::string reason;
  // The ECMAScript source is rewritten into PCRE2 syntax first. An unsupported construct throws a
  // PatternError quoting the original source and the reason.
  auto translated = translate_ecmascript_regexp(source, &reason);
  if (!translated) type_error("Invalid regular expression /" + source + "/: " + reason + ".");
  // ECMAScript: '$' is the very end; a reference to an unset group matches
  // the empty string.
  std::uint32_t flags =
      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) flags |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // The compiled code is owned by the unique_ptr from here on. A compile failure throws a
  // PatternError with PCRE2's own message, truncated to the 256-unit buffer.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()),
                                   translated->size(), flags, &error_code, &error_offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    type_error("Invalid regular expression /" + source +
               "/: " + reinterpret_cast<const char*>(message) + ".");
  }
  // The return value is ignored; a failed JIT leaves the interpreter in use.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted matching if JIT is unavailable
  return std::unique_ptr<pcre2_code, CodeDeleter>(code);
}

}  // namespace

Component compile_component(std::string_view input, EncodingCallback encode,
                            const Options& options) {
  // The pattern is parsed into parts once. Both the regexp and the pattern string that the getters
  // return are generated from the same parts.
  std::vector<Part> parts = parse_pattern_string(input, options, encode);
  auto [regexp, names] = generate_regexp(parts, options);
  Component component;
  component.code = compile_regexp(regexp, options.ignore_case);
  component.pattern = generate_pattern_string(parts, options);
  component.group_names = std::move(names);
  component.has_regexp_groups = std::any_of(
      parts.begin(), parts.end(), [](const Part& p) { return p.type == PartType::Regexp; });
  // A bare "*" sets this flag. "*?", ":x" or a "*" with a prefix or suffix does not, so those
  // still run the regexp.
  component.matches_any = parts.size() == 1 && parts[0].type == PartType::FullWildcard &&
                          parts[0].modifier == Modifier::None && parts[0].prefix.empty() &&
                          parts[0].suffix.empty();
  return component;
}

namespace {

// '.' in the full wildcard stops at these, as in ECMAScript.
bool has_line_terminator(std::string_view s) {
  // These are LF, CR, U+2028 and U+2029 in UTF-8, the characters that ECMAScript's '.' does not
  // match.
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

bool matches(const Component& component, std::string_view input, pcre2_match_data* data,
             bool need_groups) {
  // The shortcut skips PCRE2 and gives the same yes/no answer as the wildcard regexp. It is
  // allowed only when no group offsets are needed.
  if (!need_groups && component.matches_any) return !has_line_terminator(input);
  int rc = pcre2_match(component.code.get(), reinterpret_cast<PCRE2_SPTR>(input.data()),
                       input.size(), 0, 0, data, ecmascript_match_context());
  return rc >= 0;  // match limits and other failures count as no match
}

bool matches_special_scheme(const Component& protocol) {
  // One pair is enough because only the yes/no result is used. The loop stops at the first special
  // scheme the protocol pattern accepts.
  MatchData data(pcre2_match_data_create(1, nullptr));
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (matches(protocol, scheme, data.get())) return true;
  }
  return false;
}

}  // namespace pivlo::url::pattern
