/*
 * Checks the Z85 codec against a reference vector and against the lowest and highest four-byte
 * groups, and its refusal of input whose length or characters it cannot take. It then checks the
 * invoke key built on that codec. Each generated key is 20 characters that decode back to 16
 * bytes, no two of eight keys are equal, and a key matches only its exact text.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/invoke_key.h"
#include "bridge/z85.h"

namespace pivlo::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVectorAndRoundTrips) {
  const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), bytes);

  // One four-byte group at the lowest value and one at the highest, so both ends of a group's
  // range are encoded and decoded back.
  const std::vector<std::uint8_t> extremes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto text = z85_encode(extremes);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "00000%nSc0");
  EXPECT_EQ(z85_decode(*text), extremes);
}

TEST(Z85, RefusesBadLengthsAndCharacters) {
  // Three bytes is not a whole four-byte group, and four characters below is not a whole
  // five-character group, so both calls fail.
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(z85_decode("abcd"));
  EXPECT_FALSE(z85_decode("abc\"e"));  // not in the alphabet
  EXPECT_FALSE(z85_decode("#####"));   // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto key = InvokeKey::generate();
    ASSERT_TRUE(key) << key.error();
    // 16 bytes make four groups of four, and each group encodes as five characters: 4 × 5 = 20.
    EXPECT_EQ(key->text().size(), 20u);
    const auto decoded = z85_decode(key->text());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 16u);
    EXPECT_TRUE(key->matches(key->text()));
    seen.insert(key->text());
  }
  // The set drops duplicates, so a size of 8 means all eight keys differ.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(InvokeKey, MatchesOnlyTheExactText) {
  // The cases are a character short, a character long, a changed first letter's case, a changed
  // last digit, and empty; only the identical text matches.
  const InvokeKey key = InvokeKey::from_text("abcdefghij0123456789");
  struct Case {
    std::string candidate;
    bool matches;
  };
  const Case cases[] = {
      {"abcdefghij0123456789", true},   {"abcdefghij012345678", false},
      {"abcdefghij01234567890", false}, {"Abcdefghij0123456789", false},
      {"abcdefghij0123456788", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(key.matches(c.candidate), c.matches) << c.candidate;
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace pivlo::bridge
