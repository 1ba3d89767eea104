/*
 * Checks the permission catalogue built from the program's built-in data. A fixture loads it once
 * per test with load_permission_catalogue, and the tests then read it through the public `keys`
 * list, `find_key` and `find_permission`. They cover the totals, each key's commands and default
 * set (in vocabulary order), the allow/deny pair for each command, the opener's URL scope, the
 * name helpers, and parse_permission_catalogue's rejection of malformed JSON.
 */
#include "access/permission_catalogue.h"

#include <gtest/gtest.h>

namespace pivlo::access {
namespace {

class Catalogue : public testing::Test {
 protected:
  // A failed load stops the test through ASSERT_TRUE and shows the loader's error text, so no test
  // body runs against an empty catalogue.
  void SetUp() override {
    auto loaded = load_permission_catalogue();
    ASSERT_TRUE(loaded) << loaded.error();
    catalogue_ = std::move(*loaded);
  }
  PermissionCatalogue catalogue_;
};

TEST_F(Catalogue, HoldsTheWholeVocabulary) {
  EXPECT_EQ(catalogue_.keys.size(), 14u);
  // The totals follow from the table below: the commands sum to 187, giving 187 allow plus 187
  // deny permissions, plus opener's extra allow-default-urls, which makes 375 permissions, 188
  // allowing and 187 denying.
  EXPECT_EQ(catalogue_.permission_count(), 375u);
  EXPECT_EQ(catalogue_.allowing_count(), 188u);
  EXPECT_EQ(catalogue_.denying_count(), 187u);
}

TEST_F(Catalogue, CommandsAndDefaultSetsPerKey) {
  struct KeyCounts {
    const char* key;
    std::size_t commands;
    std::size_t default_members;
  };
  // Default members can name other keys' default sets, so a key with no commands, like "core",
  // still has 9 members.
  const KeyCounts expected[] = {
      {"core", 0, 9},           {"core:app", 15, 8},   {"core:event", 4, 4},
      {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
      {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 18, 4},
      {"core:window", 78, 28},  {"deep-link", 4, 1},   {"log", 1, 1},
      {"notification", 16, 16}, {"opener", 3, 3},
  };
  ASSERT_EQ(catalogue_.keys.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const PluginPermissions& key = catalogue_.keys[i];
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(key.key, expected[i].key);  // vocabulary order
    EXPECT_EQ(key.commands.size(), expected[i].commands);
    EXPECT_EQ(key.default_set.identifier, "default");
    EXPECT_EQ(key.default_set.description, "");
    EXPECT_EQ(key.default_set.members.size(), expected[i].default_members);
    // Opener's one extra permission is allow-default-urls, which grants scope rather than a
    // command.
    const std::size_t extra = key.key == "opener" ? 1 : 0;
    // For example, core:window has 78 commands, so it holds 156 permissions.
    EXPECT_EQ(key.permissions.size(), 2 * expected[i].commands + extra);
  }
}

TEST_F(Catalogue, EveryCommandHasItsAllowAndDenyPair) {
  for (const PluginPermissions& key : catalogue_.keys) {
    for (const std::string& command : key.commands) {
      const PermissionDef* allow = key.find_permission(allow_permission_name(command));
      const PermissionDef* deny = key.find_permission(deny_permission_name(command));
      ASSERT_TRUE(allow && deny) << key.key << " " << command;
      EXPECT_EQ(allow->allowed_commands, std::vector<std::string>{command});
      EXPECT_TRUE(allow->denied_commands.empty());
      EXPECT_EQ(deny->denied_commands, std::vector<std::string>{command});
      EXPECT_TRUE(deny->allowed_commands.empty());
      // Command pairs grant or deny exactly one command and carry no scope in either direction.
      EXPECT_FALSE(allow->scope_allow || allow->scope_deny || deny->scope_allow ||
                   deny->scope_deny);
    }
  }
  // Spot check that a hyphenated name maps back to the underscored command.
  const PermissionDef* attention =
      catalogue_.find_key("core:window")->find_permission("allow-request-user-attention");
  ASSERT_TRUE(attention);
  EXPECT_EQ(attention->allowed_commands, std::vector<std::string>{"request_user_attention"});
}

TEST_F(Catalogue, DefaultSetsNameExistingPermissionsOrSets) {
  for (const PluginPermissions& key : catalogue_.keys) {
    for (const std::string& member : key.default_set.members) {
      // rfind takes the last colon, so "core:path:default" splits into key "core:path" and set
      // "default". A member with no colon names a permission of the same key.
      const auto colon = member.rfind(':');
      if (colon == std::string::npos) {
        EXPECT_TRUE(key.find_permission(member)) << key.key << " " << member;
      } else {
        EXPECT_EQ(member.substr(colon + 1), "default");
        EXPECT_TRUE(catalogue_.find_key(member.substr(0, colon))) << member;
      }
    }
  }
  const auto& window_default = catalogue_.find_key("core:window")->default_set.members;
  // The permission exists, but it is not granted by default.
  EXPECT_EQ(
      std::count(window_default.begin(), window_default.end(), "allow-request-user-attention"), 0);
  // Core's default set begins with a reference to core:path's default set.
  EXPECT_EQ(catalogue_.find_key("core")->default_set.members.front(), "core:path:default");
}

TEST_F(Catalogue, OpenerDefaultUrlsCarryFourScopeEntries) {
  const PermissionDef* urls = catalogue_.find_key("opener")->find_permission("allow-default-urls");
  ASSERT_TRUE(urls);
  EXPECT_TRUE(urls->allowed_commands.empty());
  EXPECT_TRUE(urls->denied_commands.empty());
  EXPECT_FALSE(urls->scope_deny);
  ASSERT_TRUE(urls->scope_allow);
  // The comparison is of the whole vector, so both the order and the count of the four entries
  // matter.
  const std::vector<ScopeValue> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls->scope_allow, expected);
}

TEST(PermissionNames, UnderscoresBecomeHyphens) {
  EXPECT_EQ(allow_permission_name("request_user_attention"), "allow-request-user-attention");
  EXPECT_EQ(deny_permission_name("set_as_help_menu_for_nsapp"), "deny-set-as-help-menu-for-nsapp");
  // Text up to the last colon is dropped; a key without a colon comes back whole, hyphen included.
  EXPECT_EQ(plugin_name_of_key("core:window"), "window");
  EXPECT_EQ(plugin_name_of_key("notification"), "notification");
  EXPECT_EQ(plugin_name_of_key("deep-link"), "deep-link");
}

TEST(PermissionCatalogueParse, MalformedDataIsAnError) {
  // The inputs are empty text, truncated JSON, a key lacking commands and default, commands given
  // as a string instead of an array, and the key "x" appearing twice.
  for (const char* bad : {"", "{", R"({"keys": [{"key": "x"}]})",
                          R"({"keys": [{"key": "x", "commands": "a", "default": []}]})",
                          R"({"keys": [{"key": "x", "commands": [], "default": []},
                                      {"key": "x", "commands": [], "default": []}]})"}) {
    EXPECT_FALSE(parse_permission_catalogue(bad)) << bad;
  }
}

}  // namespace
}  // namespace pivlo::access
