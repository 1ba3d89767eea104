// Translation of ECMAScript regular expressions (the syntax URL patterns are
// written in, with the Unicode-sets 'v' flag) into PCRE2 patterns of the same
// meaning, compiled in UTF mode without UCP.
//
// The translator parses the ECMAScript grammar strictly, so text that a
// browser rejects is rejected here too, even where PCRE2 would accept it
// (\A, \H, (?R), possessive quantifiers, lone braces, ...). Class set
// operations (&&, --, nested classes, \q{...}) become lookaround sequences.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <optional>
#include <string>
#include <string_view>

namespace pivlo::url {

// Returns the PCRE2 pattern, or nothing with a reason in `error`. The pattern
// may contain callouts: match it with ecmascript_match_context().
std::optional<std::string> translate_ecmascript_regexp(std::string_view source,
                                                       std::string* error = nullptr);

// The match context that serves those callouts; shared, never modified, so
// any thread may pass it to pcre2_match.
pcre2_match_context* ecmascript_match_context();

}  // namespace pivlo::url
