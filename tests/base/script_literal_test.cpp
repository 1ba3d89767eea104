#include "base/script_literal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.h"
#include "ill_formed_utf8.h"

namespace pivlo {
namespace {

// A literal pasted into a script element, an HTML attribute or an old engine's source stays
// one string literal: none of these bytes may appear in it.
void expect_inert(const std::string& literal) {
  for (const char* danger : {"<", ">", "&", "/", "'", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    EXPECT_EQ(literal.find(danger), std::string::npos) << literal << " holds " << danger;
}

TEST(ScriptStringLiteral, ReadsBackAsTheSameTextAndStaysInert) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "",
      "plain text",
      "'single' \"double\" \\back\\slash\\",
      "</script><script>alert(1)</script><!-- & -->",
      "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
      "controls \0\x01\x1f\x7f\b\f\n\r\t"s,
      "emoji \xF0\x9F\x98\x80 accents \xC3\xA9 ${template} `tick`",
      "z85 key 0aZ.-:+=^!/*?&<>()[]{}@%$#",
  };
  for (const std::string& text : texts) {
    const std::string literal = script_string_literal(text);
    ASSERT_GE(literal.size(), 2u);
    EXPECT_EQ(literal.front(), '"');
    EXPECT_EQ(literal.back(), '"');
    expect_inert(literal);
    // A JSON string is a JavaScript string literal with the same value.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
  }
}

TEST(ScriptStringLiteral, IllFormedUtf8ReadsBackRepaired) {
  for (const auto& c : testing::ill_formed_utf8_cases()) {
    const std::string literal = script_string_literal(c.bytes);
    EXPECT_TRUE(is_valid_utf8(literal)) << c.what;
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), c.repaired) << c.what;
  }
}

TEST(ScriptStringLiteral, EscapesAsTheRoutingScriptAlwaysHas) {
  EXPECT_EQ(script_string_literal("a</b>&'c'"), R"("a\u003c\u002fb\u003e\u0026\u0027c\u0027")");
  EXPECT_EQ(script_string_literal(std::string("\0\x7f\xE2\x80\xA8", 5)), R"("\u0000\u007f\u2028")");
  EXPECT_EQ(script_string_literal("\"\\\n\t"), R"("\"\\\n\t")");
}

}  // namespace
}  // namespace pivlo
