// Parses the input alone and against fixed bases, then checks that the href
// is a fixed point (parsing it again gives the same href and record), that
// every getter runs, and that each setter leaves a URL that serialises to a
// fixed point too. Every state override runs on the input without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using pivlo::url::Url;

[[noreturn]] void fail(const char* what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(first.size()),
               first.data(), static_cast<int>(second.size()), second.data());
  std::abort();
}

void check_fixed_point(const Url& url) {
  const std::string href = url.href();
  const auto again = pivlo::url::parse(href);
  if (!again) fail("href does not parse again", href, "");
  const std::string second = again->href();
  if (second != href) fail("href changes when parsed again", href, second);
  if (!(*again == url)) fail("record changes when its href is parsed again", href, second);

  // Every getter, and the origin, must run on any record the parser makes.
  std::size_t total = url.protocol().size() + url.host_and_port().size() + url.hostname().size() +
                      url.port_string().size() + url.pathname().size() + url.search().size() +
                      url.hash().size() + url.origin().size() + url.href(true).size();
  if (total > href.size() * 16 + 64) fail("getters longer than the href allows", href, "");
}

void check_setters(const Url& url, std::string_view value) {
  using Setter = void (Url::*)(std::string_view);
  static constexpr Setter kSetters[] = {
      &Url::set_protocol, &Url::set_username, &Url::set_password,
      &Url::set_host,     &Url::set_hostname, &Url::set_port,
      &Url::set_pathname, &Url::set_search,   &Url::set_hash,
  };
  for (const Setter setter : kSetters) {
    Url copy = url;
    (copy.*setter)(value);
    check_fixed_point(copy);
  }
}

// Every state override, on a blank record and on a full one, with and without
// a base: must not crash, and the getters must run on whatever comes out.
void check_state_overrides(const Url& full, const Url& base, std::string_view input) {
  for (int state = 0; state <= static_cast<int>(pivlo::url::ParseState::Fragment); ++state) {
    for (const Url* start : {static_cast<const Url*>(nullptr), &full}) {
      for (const Url* with_base : {static_cast<const Url*>(nullptr), &base}) {
        Url url = start ? *start : Url{};
        pivlo::url::basic_parse(input, with_base, url, static_cast<pivlo::url::ParseState>(state));
        const std::string href = url.href();
        if (href.find(':') == std::string::npos) fail("href without a scheme delimiter", href, "");
        if (url.origin().empty() || url.pathname().size() > href.size()) {
          fail("getters disagree with the href", href, url.pathname());
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url kBase = *pivlo::url::parse("https://app.pivlo.io/projects/42?tab=files#top");
  static const Url kFileBase = *pivlo::url::parse("file:///C:/Users/me/index.html");
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const Url* base : {static_cast<const Url*>(nullptr), &kBase, &kFileBase}) {
    const auto url = pivlo::url::parse(input, base);
    if (url) check_fixed_point(*url);
  }
  check_setters(kBase, input);
  check_state_overrides(kBase, kBase, input);
  if (const auto url = pivlo::url::parse(input)) check_setters(*url, "x");
  return 0;
}
