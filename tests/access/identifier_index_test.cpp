// The grant index: every key found, misses (same length, shared prefix, empty) not, duplicates
// keep the first value, and an empty index answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/identifier_index.h"

namespace pivlo::access {
namespace {

// Three hundred keys share one long prefix, so lookups must compare whole keys; "greet" and "a"
// add short ones. Each value is the key's position in `keys`.
TEST(IdentifierIndex, FindsEveryKeyAndNothingElse) {
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("plugin:window|command_" + std::to_string(i));
  keys.push_back("greet");
  keys.push_back("a");
  // The entries are string_views into `keys`, which lives for the whole test.
  std::vector<std::pair<std::string_view, int>> entries;
  for (std::size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], static_cast<int>(i));
  const IdentifierIndex<int> index(std::move(entries));
  ASSERT_EQ(index.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int* found = index.find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, static_cast<int>(i));
  }
  // Each miss is one step from a real key: one past the range, an added suffix, a changed case,
  // empty, a bare prefix, an absent single letter, or a leading zero.
  for (const char* miss : {"plugin:window|command_300", "plugin:window|command_0x", "greeT", "",
                           "plugin:window|", "b", "plugin:window|command_00"})
    EXPECT_EQ(index.find(miss), nullptr) << miss;
}

// Size 2 shows that the second "plugin:a|b" is dropped; the lookup below shows that the first
// value, 1, is kept.
TEST(IdentifierIndex, KeepsTheFirstOfDuplicatesAndAnswersWhenEmpty) {
  const IdentifierIndex<int> index({{"plugin:a|b", 1}, {"plugin:a|b", 2}, {"plugin:a|c", 3}});
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(*index.find("plugin:a|b"), 1);
  EXPECT_EQ(*index.find("plugin:a|c"), 3);
  // Both a default-constructed index and one built from no entries return nullptr, even for the
  // empty key.
  EXPECT_EQ(IdentifierIndex<int>().find("plugin:a|b"), nullptr);
  EXPECT_EQ(IdentifierIndex<int>(std::vector<std::pair<std::string_view, int>>{}).find(""),
            nullptr);
}

}  // namespace
}  // namespace pivlo::access
