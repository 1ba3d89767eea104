/*
 * Checks Glob::compile and matches on label patterns. The cases cover literals that must match the
 * whole label, * with backtracking, ? as one code point, and bracket classes with ranges and
 * negation. They also check that unclosed classes are rejected and that copies match like the
 * compiled original.
 */
#include "access/glob.h"

#include <gtest/gtest.h>

namespace pivlo::access {
namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

// Also checks that source() returns the pattern text unchanged.
TEST_P(GlobMatch, MatchesWholeLabel) {
  const GlobCase& c = GetParam();
  const auto glob = Glob::compile(c.pattern);
  ASSERT_TRUE(glob) << c.pattern;
  EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  EXPECT_EQ(glob->source(), c.pattern);
}

// In classes, a ] right after [ or [! is a member, and * or ? inside brackets is literal. A
// range's ends may be multi-byte code points. A negated class still needs one character, so it
// fails on an empty label.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        // Literals cover the whole label and are case-sensitive.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
        GlobCase{"main", "", false}, GlobCase{"", "", true}, GlobCase{"", "a", false},
        // `*` takes any run, including none; it needs backtracking.
        GlobCase{"*", "", true}, GlobCase{"*", "anything", true}, GlobCase{"m*", "main", true},
        GlobCase{"*n", "main", true}, GlobCase{"*n", "mainx", false}, GlobCase{"m*n", "mn", true},
        GlobCase{"a*b*c", "aXbYbZc", true}, GlobCase{"a*b*c", "aXbYbZ", false},
        GlobCase{"*ab", "aab", true}, GlobCase{"**", "x", true}, GlobCase{"win-*", "win-42", true},
        GlobCase{"win-*", "Win-42", false},
        // `?` is exactly one character, counted in code points.
        GlobCase{"ma?n", "main", true}, GlobCase{"ma?n", "man", false},
        GlobCase{"?", "\xc3\xa9", true}, GlobCase{"??", "\xc3\xa9", false},
        GlobCase{"m?in", "m\xe2\x82\xacin", true},
        // Classes: members, ranges, negation with ! and ^, `]` first, `-` at the edges.
        GlobCase{"[abc]", "b", true}, GlobCase{"[abc]", "d", false}, GlobCase{"w[0-9]", "w7", true},
        GlobCase{"w[0-9]", "wx", false}, GlobCase{"[!0-9]x", "ax", true},
        GlobCase{"[!0-9]x", "5x", false}, GlobCase{"[^a]", "b", true}, GlobCase{"[^a]", "a", false},
        GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false}, GlobCase{"[!]]", "x", true},
        GlobCase{"[a-]", "-", true}, GlobCase{"[-a]", "-", true}, GlobCase{"[A-Z]", "m", false},
        GlobCase{"[*]", "*", true}, GlobCase{"[*]", "x", false}, GlobCase{"[?]", "?", true},
        GlobCase{"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true}, GlobCase{"[!a]", "", false},
        GlobCase{"a[bc]*", "acdef", true}));

TEST(Glob, UnterminatedClassIsRejected) {
  // "[]" and "[!]" stay open because their ] is taken as a member, so no closing bracket follows.
  for (const char* bad : {"[", "[abc", "main[", "[!", "[]", "[!]"}) {
    EXPECT_FALSE(Glob::compile(bad)) << bad;
  }
}

TEST(Glob, CopiesMatchLikeTheOriginal) {
  const auto glob = Glob::compile("w[0-9]*");
  ASSERT_TRUE(glob);
  // The copy must accept and refuse the same labels as the glob it came from.
  const Glob copy = *glob;
  EXPECT_TRUE(copy.matches("w1abc"));
  EXPECT_FALSE(copy.matches("wa1"));
}

}  // namespace
}  // namespace pivlo::access
