// Text as a JavaScript string literal, for values written into scripts that the web view runs.
#pragma once

#include <string>
#include <string_view>

namespace pivlo {

// A double-quoted literal of `text` that stays one literal in any context it is pasted into:
// besides JSON's escapes, '<', '>', '&', '/', '\'', DEL, U+2028 and U+2029 are written as
// escapes (no "</script>", no "<!--", no line terminators for engines before ES2019). Ill-formed
// UTF-8 is repaired first (one U+FFFD per maximal ill-formed subpart). The result is also a
// JSON string.
std::string script_string_literal(std::string_view text);

}  // namespace pivlo
