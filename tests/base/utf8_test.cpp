#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "ill_formed_utf8.h"

namespace pivlo {
namespace {

TEST(Utf8, RepairsEachMaximalIllFormedSubpartWithOneReplacement) {
  for (const auto& c : testing::ill_formed_utf8_cases()) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.repaired) << c.what;
    EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_invalid) << c.what;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.first_invalid == std::string::npos) << c.what;
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes))) << c.what;
    EXPECT_EQ(utf8_lossy(utf8_lossy(c.bytes)), utf8_lossy(c.bytes)) << c.what;
  }
}

// The fast path reads eight bytes at a time: a fault at any position of a word, or in the
// tail after the last whole word, must still be found.
TEST(Utf8, FindsTheFaultAtEveryOffsetOfALongAsciiRun) {
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, 'a');
    text[at] = '\x80';
    EXPECT_EQ(first_invalid_utf8(text), at) << at;
    std::string expected = text.substr(0, at) + "\xEF\xBF\xBD" + text.substr(at + 1);
    EXPECT_EQ(utf8_lossy(text), expected) << at;
  }
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'x')));
  EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Utf8, SequenceLengthReportsTheSubpartToSkip) {
  std::size_t consumed = 0;
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98\x80", 0, consumed), 4u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98", 0, consumed), 0u);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(utf8_sequence_length("\xE0\x80", 0, consumed), 0u);
  EXPECT_EQ(consumed, 1u);  // 80 cannot follow E0, so E0 stands alone
  EXPECT_EQ(utf8_sequence_length("\xFE", 0, consumed), 0u);
  EXPECT_EQ(consumed, 1u);
}

}  // namespace
}  // namespace pivlo
