// Behaviour beyond the shared test data: the production-origin pattern as
// access control compiles it, ECMAScript regular-expression syntax on top of
// PCRE2, concurrent matching, and the API's own edges.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <variant>

#include "access/grant_resolution.h"
#include "url/url_pattern.h"

namespace pivlo::url {
namespace {

// The remote grant's pattern as access control builds it from the built-in grants for the
// production address https://app.pivlo.io/: scheme and host only, with path, query and fragment
// widened to "*".
std::optional<UrlPattern> production_origin() {
  // resolve_grant_tables returns an expected; its error text becomes the test failure.
  auto tables = access::resolve_grant_tables(*parse("https://app.pivlo.io/"));
  if (!tables) {
    ADD_FAILURE() << tables.error();
    return std::nullopt;
  }
  // The first remote-origin grant found is returned, and the tests below treat its pattern as the
  // production one.
  for (const auto& [command, grants] : tables->grants)
    for (const access::CommandGrant& grant : grants)
      if (const auto* remote = std::get_if<access::RemoteOrigin>(&grant.origin))
        return remote->pattern;
  ADD_FAILURE() << "the built-in grants admit no remote page";
  return std::nullopt;
}

// Each case runs through both test overloads: the string form, and a parsed Url when parsing
// succeeds. "not a url" only reaches the string form, which must return false, not fail.
// Look-alike hosts, a production address placed only in the query or fragment, and a subdomain all
// fail because the hostname part matches exactly.
TEST(UrlPatternProductionOrigin, AdmitsEveryPageOfTheHostOverHttpsOnly) {
  const std::optional<UrlPattern> pattern = production_origin();
  ASSERT_TRUE(pattern);
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://app.pivlo.io/", true},
      {"https://app.pivlo.io", true},
      {"https://app.pivlo.io/projects/42/board?view=list#card-7", true},
      {"https://APP.Pivlo.IO/x", true},         // hosts compare canonicalised
      {"https://app.pivlo.io:443/x", true},     // the default port is no port
      {"https://user:pw@app.pivlo.io/", true},  // credentials are not part of the origin rule
      {"http://app.pivlo.io/", false},
      {"wss://app.pivlo.io/", false},
      {"https://app.pivlo.io:8443/", false},
      {"https://app.pivlo.io.evil.example/", false},
      {"https://evil.example/?u=https://app.pivlo.io/", false},
      {"https://evil.example/#https://app.pivlo.io/", false},
      {"https://sub.app.pivlo.io/", false},
      {"https://app-pivlo.io/", false},
      {"https://apppivloio/", false},  // '.' is literal, not "any character"
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern->test(c.url), c.admitted) << c.url;
    if (auto url = parse(c.url)) {
      EXPECT_EQ(pattern->test(*url), c.admitted) << c.url;
    }
  }
}

// Records are built by hand here to reach characters that parsing would percent-encode.
TEST(UrlPatternProductionOrigin, WildcardsStopAtLineTerminatorsInHandBuiltRecords) {
  // Parsed URLs never hold raw line terminators, but a record built by hand
  // can; "*" is ECMAScript's ".*", which does not cross them.
  const std::optional<UrlPattern> pattern = production_origin();
  ASSERT_TRUE(pattern);
  Url url = *parse("https://app.pivlo.io/");
  // \n, \r, U+2028 and U+2029 are the ECMAScript line terminators; U+2027 below is not one, so "*"
  // matches across it.
  for (const char* segment : {"a\nb", "a\rb", "a\u2028b", "a\u2029b"}) {
    url.path_segments = {segment};
    EXPECT_FALSE(pattern->test(url)) << segment;
  }
  url.path_segments = {"a\u2027b"};
  EXPECT_TRUE(pattern->test(url));
}

// A constructor string with no path widens pathname to "*". The default port compiles to the empty
// string, and no regexp groups result because the pattern holds only fixed text and wildcards.
TEST(UrlPatternProductionOrigin, ConstructorStringFormMatchesTheSame) {
  std::string error;
  auto pattern = UrlPattern::create("https://app.pivlo.io", std::nullopt, {}, &error);
  ASSERT_TRUE(pattern) << error;
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "app.pivlo.io");
  EXPECT_EQ(pattern->port(), "");
  EXPECT_EQ(pattern->pathname(), "*");
  EXPECT_TRUE(pattern->test("https://app.pivlo.io/a/b?c#d"));
  EXPECT_FALSE(pattern->test("http://app.pivlo.io/"));
  EXPECT_FALSE(pattern->has_regexp_groups());
}

// parse_constructor_string gives nullopt for a component that is never reached and "" for a
// delimiter with nothing after it. A '?' or '#' directly after the host also fills pathname with
// "/". Each case is then compiled from both the dictionary and the text, and the two must agree.
TEST(UrlPatternConstructorString, KeepsAbsentApartFromEmpty) {
  struct Case {
    const char* text;
    std::optional<std::string> pathname, search, hash;
  } cases[] = {
      {"https://app.pivlo.io", std::nullopt, std::nullopt, std::nullopt},
      {"https://app.pivlo.io/", "/", std::nullopt, std::nullopt},
      {"https://app.pivlo.io?", "/", "", std::nullopt},
      {"https://app.pivlo.io/a?#", "/a", "", ""},
      {"https://app.pivlo.io#x", "/", "", "x"},
  };
  for (const auto& c : cases) {
    auto init = parse_constructor_string(c.text);
    ASSERT_TRUE(init) << c.text;
    EXPECT_EQ(init->protocol, "https") << c.text;
    EXPECT_EQ(init->hostname, "app.pivlo.io") << c.text;
    EXPECT_EQ(init->port, "") << c.text;
    EXPECT_EQ(init->pathname, c.pathname) << c.text;
    EXPECT_EQ(init->search, c.search) << c.text;
    EXPECT_EQ(init->hash, c.hash) << c.text;
    // Compiling the dictionary is compiling the string.
    auto from_init = UrlPattern::create(*init);
    auto from_text = UrlPattern::create(c.text, std::nullopt);
    ASSERT_TRUE(from_init && from_text) << c.text;
    EXPECT_EQ(from_init->pathname(), from_text->pathname()) << c.text;
    EXPECT_EQ(from_init->search(), from_text->search()) << c.text;
    EXPECT_EQ(from_init->hash(), from_text->hash()) << c.text;
  }
  std::string error;
  // A protocol that cannot compile must fail and leave a message in error.
  EXPECT_FALSE(parse_constructor_string("(café)://x", &error));
  EXPECT_FALSE(error.empty());
}

// Regular expressions in patterns follow ECMAScript with the 'v' flag,
// whatever PCRE2 itself would accept.
TEST(UrlPatternRegexp, AcceptsAndRejectsAsEcmascriptDoes) {
  // Each pathname wraps its regexp in a group; every invalid case must also leave a message in
  // error.
  struct Case {
    const char* pathname;
    bool valid;
  } cases[] = {
      {"/(\\d+)", true},
      {"/([a-z]{2,3}?)", true},
      {"/(\\x61\\u0062\\u{63})", true},
      {"/((?<word>a)\\k<word>)", true},
      {"/((?i:a)b)", true},
      {"/([\\d&&[0-4]])", true},
      {"/([[a-z]--[aeiou]])", true},
      {"/([\\q{abc|d}])", true},
      {"/([^])", true},
      {"/(\\p{Lu})", true},
      {"/(a|b)", true},
      {"/(\\H)", false},  // PCRE2 escape, not ECMAScript
      {"/(\\A)", false},
      {"/(a++)", false},  // possessive in PCRE2, an error in ECMAScript
      {"/(a{2)", false},  // a lone brace is an error with 'v'
      {"/(a})", false},
      {"/(a{3,2})", false},
      {"/([(])", false},  // class syntax characters must be escaped with 'v'
      {"/([a&&&b])", false},
      {"/([a-z&&b])", false},  // ranges cannot be set operands
      {"/([z-a])", false},
      {"/(\\1)", true},   // its own group: matches the empty string
      {"/(\\2)", false},  // no such group
      {"/(\\k<missing>)", false},
      {"/((?R))", false},
      {"/((?>a))", false},
      {"/((?#comment))", false},
      {"/(\\p{NotAProperty})", false},
      {"/(\\-)", false},  // identity escapes are syntax characters only
  };
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    std::string error;
    EXPECT_EQ(UrlPattern::create(init, {}, &error).has_value(), c.valid)
        << c.pathname << " " << error;
    if (!c.valid) {
      EXPECT_FALSE(error.empty()) << c.pathname;
    }
  }
}

// The regexp is balanced, 100000 openers then as many closers, so only the nesting depth can make
// it fail; both groups and classes are tried.
TEST(UrlPatternRegexp, DeepNestingIsAnErrorNotAStackOverflow) {
  for (auto [open, close] : {std::pair{"(?:", ")"}, std::pair{"[", "]"}}) {
    std::string regexp;
    for (int i = 0; i < 100000; ++i) regexp += open;
    for (int i = 0; i < 100000; ++i) regexp += close;
    UrlPatternInit init;
    init.pathname = "/(" + regexp + ")";
    std::string error;
    EXPECT_FALSE(UrlPattern::create(init, {}, &error));
    EXPECT_FALSE(error.empty());
  }
}

// Inputs are pathname dictionaries and are canonicalised before matching, so "/%20" holds no raw
// space. The cases cover '--' for set difference, '&&' for intersection, \q{...} for string
// alternatives, inline (?i:) and (?-i:) overriding the ignore_case option, and backreferences to
// groups that never matched, which count as empty.
TEST(UrlPatternRegexp, MatchesWithEcmascriptMeaning) {
  struct Case {
    const char* pathname;
    const char* input;
    bool ignore_case;
    bool matches;
  } cases[] = {
      {"/([[a-z]--[aeiou]]+)", "/bcd", false, true},
      {"/([[a-z]--[aeiou]]+)", "/bad", false, false},
      {"/([\\w&&[^_]]+)", "/a_b", false, false},
      {"/([\\q{abc|d}]+)", "/abcdd", false, true},
      {"/([\\q{abc|d}]+)", "/ab", false, false},
      {"/(\\x61\\u0062\\u{63})", "/abc", false, true},
      {"/([^]+)", "/anything%20at/all", false, true},
      {"/(.+)", "/x", false, true},
      {"/([[a-z]--[aeiou]]+)", "/BCD", true, true},
      {"/([[a-z]--[aeiou]]+)", "/BAD", true, false},
      {"/(\\d+)", "/%D9%A5", false, false},  // \d stays ASCII
      {"/(\\s)", "/%20", false, false},      // inputs are canonical: no raw spaces
      {"/((?<w>ab)\\k<w>)", "/abab", false, true},
      {"/((?<w>ab)\\k<w>)", "/abba", false, false},
      {"/(a$)", "/a", false, true},
      {"/((?i:a)b)", "/Ab", false, true},
      {"/((?i:a)b)", "/AB", false, false},
      {"/((?-i:a)b)", "/aB", true, true},
      {"/((?-i:a)b)", "/AB", true, false},
      {"/((?:(?<x>a)|b)\\k<x>)", "/b", false, true},  // an unset group's reference is empty
      {"/((?<x>a)?b\\k<x>)", "/b", false, true},
  };
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    std::string error;
    auto pattern = UrlPattern::create(init, {.ignore_case = c.ignore_case}, &error);
    ASSERT_TRUE(pattern) << c.pathname << " " << error;
    UrlPatternInit input;
    input.pathname = c.input;
    EXPECT_EQ(pattern->test(input), c.matches) << c.pathname << " against " << c.input;
  }
}

// (?s:) turns dotAll on for its span, a nested (?-s:) turns it off again, and the "*" wildcard
// behaves like "." without dotAll.
TEST(UrlPatternRegexp, DotStopsAtLineTerminatorsUnlessDotAll) {
  Url url = *parse("https://example.com/");
  url.path_segments = {"a\nb"};
  struct Case {
    const char* pathname;
    bool matches;
  } cases[] = {{"/(.+)", false}, {"/((?s:.+))", true}, {"/((?s:(?-s:.+)))", false}, {"/*", false}};
  for (const auto& c : cases) {
    UrlPatternInit init;
    init.pathname = c.pathname;
    auto pattern = UrlPattern::create(init);
    ASSERT_TRUE(pattern) << c.pathname;
    EXPECT_EQ(pattern->test(url), c.matches) << c.pathname;
  }
}

TEST(UrlPatternApi, ExecReportsGroupsInOrderAndUnmatchedAsAbsent) {
  // ":sub" is a hostname group; in the pathname, {-:c}? is an optional group, so c is reported
  // even when absent.
  auto pattern = UrlPattern::create("https://:sub.example.com/:a/:b?{-:c}?", std::nullopt);
  ASSERT_TRUE(pattern);
  auto result = pattern->exec("https://www.example.com/x/y");
  ASSERT_TRUE(result);
  // Groups appear in the order they are declared, and c, which did not match, is nullopt, not an
  // empty string.
  EXPECT_EQ(result->hostname.groups,
            (std::vector<std::pair<std::string, std::optional<std::string>>>{{"sub", "www"}}));
  EXPECT_EQ(result->pathname.groups,
            (std::vector<std::pair<std::string, std::optional<std::string>>>{
                {"a", "x"}, {"b", "y"}, {"c", std::nullopt}}));
  ASSERT_EQ(result->inputs.size(), 1u);
  // inputs holds the string exactly as passed to exec.
  EXPECT_EQ(std::get<std::string>(result->inputs[0]), "https://www.example.com/x/y");
}

TEST(UrlPatternApi, ErrorsCarryAText) {
  // Causes: an unclosed group, a repeated group name, a relative string with no base, a space in
  // the host, and a port over 65535.
  for (const char* text : {"https://example.com/(", "https://example.com/:a/:a", "/relative",
                           "https://exa mple.com/", "https://example.com:99999/"}) {
    std::string error;
    EXPECT_FALSE(UrlPattern::create(text, std::nullopt, {}, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(UrlPatternApi, IllFormedUtf8IsReadAsReplacementCharacters) {
  // "\xff" is no UTF-8; it stands for U+FFFD, which is no name character.
  EXPECT_FALSE(UrlPattern::create("https://example.com/:\xff", std::nullopt));
  auto pattern = UrlPattern::create("https://example.com/*", std::nullopt);
  ASSERT_TRUE(pattern);
  auto result = pattern->exec("https://example.com/\xff\xfe");
  ASSERT_TRUE(result);
  // The matched pathname input is the canonical form, with each replacement character
  // percent-encoded.
  EXPECT_EQ(result->pathname.input, "/%EF%BF%BD%EF%BF%BD");
}

TEST(UrlPatternApi, CopiesShareOneCompiledPattern) {
  auto original = UrlPattern::create("https://example.com/:id(\\d+)", std::nullopt);
  ASSERT_TRUE(original);
  UrlPattern copy = *original;
  // The original is destroyed first, so the copy must keep working on its own.
  original.reset();
  EXPECT_TRUE(copy.has_regexp_groups());
  EXPECT_TRUE(copy.test("https://example.com/12"));
  EXPECT_FALSE(copy.test("https://example.com/ab"));
}

TEST(UrlPatternApi, ConcurrentMatchingAgreesWithSequential) {
  const UrlPattern pattern =
      *UrlPattern::create("https://:host.example.com/:id(\\d+)/*?", std::nullopt);
  const std::vector<std::pair<std::string, bool>> inputs = {
      {"https://a.example.com/1/x", true}, {"https://a.example.com/x", false},
      {"https://b.example.com/22", true},  {"http://b.example.com/22", false},
      {"https://example.com/3/", false},   {"https://c.example.com/456/a/b", true},
  };
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  // Four threads run 2000 rounds over all six inputs, calling test and exec on the one const
  // pattern; any disagreement with the expected result increments the atomic counter.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        for (const auto& [url, expected] : inputs) {
          if (pattern.test(url) != expected) ++mismatches;
          auto result = pattern.exec(url);
          if (result.has_value() != expected) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace pivlo::url
