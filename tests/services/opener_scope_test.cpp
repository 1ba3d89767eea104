// Scope decisions of the opener's page commands: deny before allow, program rules,
// base-directory variables and path normalisation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/opener/opener_scope.h"

namespace pivlo::services {
namespace {

using nlohmann::json;

// Values for "$NAME" prefixes in path entries; a name missing here, such as "$NOPE", makes
// conversion fail.
const BaseDirectories kDirectories{{"HOME", "/home/u"}, {"APPDATA", "/home/u/.local/share/app"}};

// Dereferences each conversion unchecked, so callers must pass only entries that convert.
OpenerScope scope(const json& allow, const json& deny) {
  OpenerScope out;
  for (const json& entry : allow)
    out.allow.push_back(*convert_opener_scope_entry(entry, kDirectories));
  for (const json& entry : deny)
    out.deny.push_back(*convert_opener_scope_entry(entry, kDirectories));
  return out;
}

// The table pins the program rules. Without "app", an entry admits only calls with no program;
// true admits any program; false admits none; a string admits exactly that name, case-sensitively.
// A matching deny entry overrides any allow.
TEST(OpenerScope, UrlEntriesWithProgramRules) {
  const OpenerScope s =
      scope(json::parse(R"([{"url": "https://*.example.com/*"},
                     {"url": "https://any.test/*", "app": true},
                     {"url": "https://never.test/*", "app": false},
                     {"url": "mailto:*", "app": "thunderbird"}])"),
            json::parse(R"([{"url": "https://evil.example.com/*", "app": true}])"));
  struct Case {
    const char* url;
    std::optional<std::string> with;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.example.com/x", std::nullopt, true},
      {"https://a.example.com/x", "firefox", false},  // no `app`: only calls without a program
      {"https://evil.example.com/x", std::nullopt, false},  // deny wins
      {"https://any.test/x", std::nullopt, true},
      {"https://any.test/x", "firefox", true},
      {"https://never.test/x", std::nullopt, false},
      {"mailto:a@b.c", "thunderbird", true},
      {"mailto:a@b.c", "Thunderbird", false},
      {"mailto:a@b.c", std::nullopt, false},
      {"https://other.org/", std::nullopt, false},
      {"/home/u/file", std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(url_allowed(s, c.url, c.with), c.allowed)
        << c.url << " with " << c.with.value_or("-");
}

// Paths are normalised before matching. "/home/u/Downloads/../.ssh/id_rsa" becomes
// "/home/u/.ssh/id_rsa", which no allow entry covers, and "**" admits the nested "x/y".
TEST(OpenerScope, PathEntriesExpandVariablesAndMatchNormalPaths) {
  const OpenerScope s =
      scope(json::parse(R"([{"path": "$HOME/Downloads/*"}, {"path": "$APPDATA/**"},
                                            {"url": "https://*"}])"),
            json::parse(R"([{"path": "$HOME/Downloads/secret*"}])"));
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"/home/u/Downloads/a.pdf", true},
      {"/home/u/Downloads/./a.pdf", true},
      {"/home/u/Downloads/../.ssh/id_rsa", false},
      {"/home/u/Downloads/secret.txt", false},
      {"/home/u/.local/share/app/x/y", true},
      {"https://x", false},  // URL entries never admit paths
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_allowed(s, normalize_path(c.path), std::nullopt), c.allowed) << c.path;
}

TEST(OpenerScope, MalformedEntriesFailConversion) {
  // These fail in turn as: a bare string instead of an object; an object with neither key; a
  // non-string url; an unknown variable; an unparsable pattern; an "app" of the wrong type.
  for (const char* entry : {R"("https://*")", R"({})", R"({"url": 1})", R"({"path": "$NOPE/x"})",
                            R"({"url": "https://[x"})", R"({"url": "https://*", "app": 3})"}) {
    EXPECT_FALSE(convert_opener_scope_entry(json::parse(entry), kDirectories).has_value()) << entry;
  }
}

TEST(OpenerScope, NormalizePathIsAbsoluteAndFoldsDots) {
  // The trailing slash is dropped and "." and ".." are folded.
  EXPECT_EQ(normalize_path("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(normalize_path("/"), "/");
  // A relative path is made absolute, and only its leading slash is checked.
  EXPECT_TRUE(normalize_path("relative/x").starts_with('/'));
}

}  // namespace
}  // namespace pivlo::services
