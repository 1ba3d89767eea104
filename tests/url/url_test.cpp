// Behaviour the web-platform-tests data does not pin down but our callers
// depend on: origins as the access check compares them, the state overrides
// URL patterns use, strict domain to ASCII, and input that is not UTF-8.
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace pivlo::url {
namespace {

// One expectation: the input, which must parse, and the serialised origin it must report.
struct OriginCase {
  const char* input;
  const char* origin;
};

// Addresses a page could use to pass for the production origin, and the
// origin each one really has.
TEST(UrlOrigin, LookalikeAddressesKeepTheirRealOrigin) {
  // Uppercase hosts are lowercased and the default 443 is dropped, but a trailing dot stays and
  // gives a different origin. Text before '@' is userinfo, a backslash acts as '/' in special
  // schemes, and '#' starts the fragment, so the host is evil.example in those cases. %2e in a
  // host is decoded to '.' before the host is checked. 0x7f.1 is IPv4 whose last part fills the
  // remaining three bytes. blob takes the origin of an http(s) inner URL; every other scheme here
  // gives "null".
  const OriginCase cases[] = {
      {"https://app.pivlo.io/projects/42?tab=files#top", "https://app.pivlo.io"},
      {"https://APP.Pivlo.IO:443/", "https://app.pivlo.io"},
      {"https://app.pivlo.io:8443/", "https://app.pivlo.io:8443"},
      {"https://app.pivlo.io./", "https://app.pivlo.io."},
      {"https://app.pivlo.io@evil.example/", "https://evil.example"},
      {"https://evil.example\\@app.pivlo.io/", "https://evil.example"},
      {"https://evil.example#@app.pivlo.io/", "https://evil.example"},
      {"https://app.pivlo.io%2eevil.example/", "https://app.pivlo.io.evil.example"},
      {"https://app%2Epivlo%2Eio/", "https://app.pivlo.io"},
      {"https://аpp.pivlo.io/", "https://xn--pp-6kc.pivlo.io"},  // Cyrillic a
      {"http://app.pivlo.io/", "http://app.pivlo.io"},
      {"https://0x7f.1/", "https://127.0.0.1"},
      {"http://[::ffff:127.0.0.1]:5173/", "http://[::ffff:7f00:1]:5173"},
      {"blob:https://app.pivlo.io/3f1c", "https://app.pivlo.io"},
      {"blob:pivlo://cb", "null"},
      {"pivlo://cb?code=abc#x", "null"},
      {"file:///Users/me/app.html", "null"},
      {"data:text/html,hi", "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

// Each fails in host or port parsing: a percent-decoded NUL, a space, '<', an unclosed bracket, an
// octet over 255, a number over 32 bits, an empty host in a special scheme (also after userinfo),
// and a port over 65535.
TEST(UrlOrigin, HostsThatCannotBeParsedAreRejected) {
  for (const char* input : {"https://app.pivlo.io%00/", "https://app pivlo.io/", "https://a<b/",
                            "https://[::1/", "https://1.2.3.256/", "https://0x100000000/",
                            "https:///", "https://user@/", "http://a:65536/"}) {
    EXPECT_FALSE(parse(input)) << input;
  }
}

// URL patterns canonicalise one component at a time through state overrides.
TEST(UrlStateOverride, HostnameOverrideRejectsAPort) {
  Url url = *parse("https://dummy.invalid/");
  // basic_parse with a state override edits the record in place; when it returns false the record
  // is left as it was, which the next line checks.
  EXPECT_FALSE(basic_parse("example.com:8080", nullptr, url, ParseState::Hostname));
  EXPECT_EQ(url.hostname(), "dummy.invalid");
  EXPECT_TRUE(basic_parse("EXAMPLE.com", nullptr, url, ParseState::Hostname));
  EXPECT_EQ(url.hostname(), "example.com");
}

TEST(UrlStateOverride, PortOverrideStopsAtTheFirstNonDigit) {
  Url url = *parse("https://h/");
  // Under the override the port state ends at the first non-digit and keeps the digits read so
  // far, while input with no digits at all fails.
  EXPECT_TRUE(basic_parse("8080abc", nullptr, url, ParseState::Port));
  EXPECT_EQ(url.port, 8080);
  EXPECT_FALSE(basic_parse("abc", nullptr, url, ParseState::Port));
  EXPECT_EQ(url.port, 8080);
  EXPECT_TRUE(basic_parse("443", nullptr, url, ParseState::Port));
  EXPECT_FALSE(url.port);  // the scheme's default port is not stored
  EXPECT_FALSE(basic_parse("65536", nullptr, url, ParseState::Port));
}

TEST(UrlStateOverride, SchemeOverrideCannotCrossBetweenSpecialAndOther) {
  Url url = *parse("https://h/p");
  // Returning true with the scheme unchanged shows that a switch from a special to a non-special
  // scheme is ignored, not reported; wss is special, so it is taken, and "1x" fails because a
  // scheme must start with a letter.
  EXPECT_TRUE(basic_parse("pivlo:", nullptr, url, ParseState::SchemeStart));
  EXPECT_EQ(url.scheme, "https");
  EXPECT_TRUE(basic_parse("wss:", nullptr, url, ParseState::SchemeStart));
  EXPECT_EQ(url.href(), "wss://h/p");
  EXPECT_FALSE(basic_parse("1x:", nullptr, url, ParseState::SchemeStart));
}

TEST(UrlStateOverride, QueryAndFragmentOverridesKeepTheirDelimiters) {
  Url url = *parse("https://h/");
  url.query = "";
  // The query set for a special scheme encodes '#', space and apostrophe, while the fragment keeps
  // '#' literal and encodes only the space.
  EXPECT_TRUE(basic_parse("a=1#b 'c'", nullptr, url, ParseState::Query));
  EXPECT_EQ(url.query, "a=1%23b%20%27c%27");
  url.fragment = "";
  EXPECT_TRUE(basic_parse("x#y z", nullptr, url, ParseState::Fragment));
  EXPECT_EQ(url.fragment, "x#y%20z");
}

TEST(UrlStateOverride, PathStartOverrideOnHostlessUrlKeepsAnEmptySegment) {
  Url url = *parse("pivlo:/x");
  url.path_segments.clear();
  // Empty input on a hostless URL yields one empty segment, so the pathname is "/".
  EXPECT_TRUE(basic_parse("", nullptr, url, ParseState::PathStart));
  EXPECT_EQ(url.pathname(), "/");
  url.path_segments.clear();
  // Dot segments resolve to the segments "", "a", "c"; the serialiser then prefixes "/." so that
  // reparsing does not read "//a" as an authority.
  EXPECT_TRUE(basic_parse("//a/./b/../c", nullptr, url, ParseState::PathStart));
  EXPECT_EQ(url.href(), "pivlo:/.//a/c");  // "/." keeps "//a" from reading as a host
  EXPECT_EQ(parse(url.href())->pathname(), "//a/c");
}

TEST(UrlStateOverride, OpaquePathOverrideWorksOnABlankRecord) {
  Url url;
  // A default record works as an opaque-path URL: space and '^' stay literal, the control byte is
  // encoded, and the space just before '?' becomes %20 because the query follows.
  EXPECT_TRUE(basic_parse("a b^\x01 ?q r", nullptr, url, ParseState::OpaquePath));
  EXPECT_TRUE(url.has_opaque_path);
  EXPECT_EQ(url.pathname(), "a b^%01%20");
  EXPECT_EQ(url.query, "q%20r");
}

TEST(UrlDomainToAscii, StrictModeAppliesDnsRules) {
  struct Case {
    const char* input;
    bool lenient_ok;
    bool strict_ok;
  };
  // The second flag is the strict mode: it adds the DNS checks, underscores, leading hyphens and
  // empty labels, that lenient mode lets pass.
  const Case cases[] = {
      {"app.pivlo.io", true, true},
      {"a_b.example", true, false},  // STD3 rules
      {"-a.example", true, false},   // hyphens
      {"a..example", true, false},   // empty label
      {"bücher.example", true, true},
      {"\xE2\x80\x8D.example", false, false},  // ZWJ without context
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domain_to_ascii(c.input, false).has_value(), c.lenient_ok) << c.input;
    EXPECT_EQ(domain_to_ascii(c.input, true).has_value(), c.strict_ok) << c.input;
  }
  // Strict mode still lowercases and punycodes the non-ASCII label.
  EXPECT_EQ(domain_to_ascii("Bücher.Example", true), "xn--bcher-kva.example");
  // A 64-character label is over the DNS limit of 63 and fails only in strict mode; lenient mode
  // accepts it even next to a non-ASCII label.
  EXPECT_FALSE(domain_to_ascii(std::string(64, 'a') + ".example", true));
  EXPECT_TRUE(domain_to_ascii(std::string(64, 'a') + ".ex\xC3\xA4mple", false));
}

TEST(UrlInput, InvalidUtf8IsReplacedNotCopied) {
  // Each ill-formed sequence becomes U+FFFD and is then percent-encoded as its UTF-8 bytes
  // %EF%BF%BD in path, query and fragment.
  const auto url = parse("https://h/\xFF\xC3?\xED\xA0\x80#\xF4\x90\x80\x80");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->search(), "?%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse("https://a\xFF.example/"));  // U+FFFD is not allowed in a domain
}

TEST(UrlPercentEncoding, SetsNestAndDecodingIsByteWise) {
  // With the space-as-plus flag, form encoding writes '+' for space and encodes '+', '&' and '/'.
  // The path set keeps '/' but encodes '?', and userinfo encodes ':' and '@', which the query set
  // leaves.
  EXPECT_EQ(percent_encode("a b+c&d/é", EncodeSet::FormUrlencoded, true), "a+b%2Bc%26d%2F%C3%A9");
  EXPECT_EQ(percent_encode("a b/c?d", EncodeSet::Path), "a%20b/c%3Fd");
  EXPECT_EQ(percent_encode("a:b@c", EncodeSet::Userinfo), "a%3Ab%40c");
  EXPECT_EQ(percent_encode("a:b@c", EncodeSet::Query), "a:b@c");
  // C0Control covers 0x7F and every byte above it; '~' is only in the form set.
  EXPECT_TRUE(in_encode_set(0x7F, EncodeSet::C0Control));
  EXPECT_TRUE(in_encode_set(0xE9, EncodeSet::C0Control));
  EXPECT_FALSE(in_encode_set('~', EncodeSet::Component));
  EXPECT_TRUE(in_encode_set('~', EncodeSet::FormUrlencoded));
  // Valid %XX in either case is decoded and malformed escapes are copied as they are; decoded
  // bytes may include NUL, so the expected string is built with an explicit length of 3.
  EXPECT_EQ(percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
  EXPECT_EQ(percent_decode("%C3%A9%00"), std::string("\xC3\xA9\0", 3));
}

TEST(UrlSetters, HostSetterKeepsAValidHostBeforeABadPort) {
  Url url = *parse("https://app.pivlo.io/p");
  // The host is kept although port 99999 is out of range and dropped; set_port takes the leading
  // digits, and set_href with an unparseable string changes nothing.
  url.set_host("other.example:99999");
  EXPECT_EQ(url.href(), "https://other.example/p");
  url.set_port("8443x");
  EXPECT_EQ(url.href(), "https://other.example:8443/p");
  url.set_href("not a url");
  EXPECT_EQ(url.href(), "https://other.example:8443/p");
}

}  // namespace
}  // namespace pivlo::url
