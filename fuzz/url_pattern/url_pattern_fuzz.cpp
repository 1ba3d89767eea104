// Builds a URL pattern from arbitrary bytes and matches with it. Checks that
// nothing crashes, that test() and exec() agree, that a compiled pattern's
// getters compile again to the same pattern strings, and that the dictionary
// form of those strings accepts what the constructor string accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url_pattern.h"

namespace {

using pivlo::url::UrlPattern;
using pivlo::url::UrlPatternInit;

constexpr std::string_view kUrls[] = {
    "https://app.pivlo.io/", "https://user:pw@example.com:8080/a/b/c?x=1&y=%20#frag",
    "http://[::1]:80/path",  "file:///etc/hosts",
    "data:text/plain,hello", "ws://xn--caf-dma.com/caf%C3%A9",
};

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(const UrlPattern& pattern, std::string_view input) {
  for (std::string_view url : kUrls) {
    check(pattern.test(url) == pattern.exec(url).has_value());
  }
  check(pattern.test(input) == pattern.exec(input).has_value());
  check(pattern.test(input, "https://example.com/base/") ==
        pattern.exec(input, "https://example.com/base/").has_value());
  UrlPatternInit as_init;
  as_init.pathname = std::string(input);
  check(pattern.test(as_init) == pattern.exec(as_init).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto pattern = UrlPattern::create(text, std::nullopt);
  if (pattern) {
    exercise(*pattern, text);
    // The getters' pattern strings are themselves patterns of the same
    // meaning, except where canonicalisation emptied a fixed part (tabs and
    // newlines are dropped; an opaque path drops what follows '?' or '#'), or
    // where a dictionary drops the one leading '?' / '#' or trailing ':' that
    // the getters do not escape, or for a hostname written \[ (IPv6 syntax only
    // while escaped; the getter gives "[").
    bool special = false;
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
      special = special || pattern->protocol() == scheme;
    }
    bool round_trips = text.find_first_of("\t\n\r") == std::string_view::npos &&
                       (special || text.find_first_of("?#") == std::string_view::npos) &&
                       !pattern->protocol().ends_with(':') && !pattern->search().starts_with('?') &&
                       !pattern->hash().starts_with('#') && pattern->hostname() != "[";
    UrlPatternInit init{pattern->protocol(), pattern->username(), pattern->password(),
                        pattern->hostname(), pattern->port(),     pattern->pathname(),
                        pattern->search(),   pattern->hash(),     std::nullopt};
    auto again = UrlPattern::create(init);
    if (round_trips) {
      check(again.has_value());
      for (std::string_view url : kUrls) check(again->test(url) == pattern->test(url));
      check(again->test(text) == pattern->test(text));
    }
  }

  // Relative patterns against a base, with the ignore-case option.
  if (auto relative = UrlPattern::create(text, "https://example.com/dir/", {.ignore_case = true})) {
    exercise(*relative, text);
  }

  // pattern|url halves.
  if (std::size_t bar = text.find('|'); bar != std::string_view::npos) {
    std::string_view left = text.substr(0, bar), right = text.substr(bar + 1);
    if (auto split = UrlPattern::create(left, "https://example.com/")) {
      (void)split->exec(right);
      (void)split->test(right, "https://example.com/");
    }
    UrlPatternInit init;
    init.pathname = std::string(left);
    if (auto by_path = UrlPattern::create(init)) {
      UrlPatternInit input;
      input.pathname = std::string(right);
      input.base_url = "https://example.com/";
      check(by_path->test(input) == by_path->exec(input).has_value());
    }
  }
  return 0;
}
