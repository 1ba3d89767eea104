// URL patterns: construction from a constructor string or a dictionary,
// compilation of every component into one PCRE2 program at construction time,
// and test/exec. The algorithms themselves live in url_pattern_*.cpp; the
// standard's TypeError travels as PatternError and is caught here, at the
// public entry points.
#include "url/url_pattern.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "url/url_pattern_canonicalize.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_constructor_string.h"
#include "url/url_pattern_error.h"

namespace pivlo::url {

using namespace pattern;

namespace {

// Strings reach the algorithms as Unicode scalar values: ill-formed UTF-8 is
// repaired with U+FFFD, as the API's string conversion (and the URL parser) does.
std::string to_scalar_values(std::string_view s) { return utf8_lossy(s); }

// Absent fields stay absent rather than becoming "". process_init decides which fields the base
// URL fills by checking has_value, so an empty string and a missing field behave differently.
std::optional<std::string> to_scalar_values(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return to_scalar_values(std::string_view(*s));
}

// A hostname pattern is treated as IPv6 when it opens with '[' or with '\' or '{' followed by '['.
// Inputs shorter than two characters never count, so a lone "[" goes through the ordinary hostname
// canonicaliser.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Every field is repaired, base_url included. Absent fields are kept absent for the reason given
// above.
UrlPatternInit sanitized(const UrlPatternInit& init) {
  return UrlPatternInit{to_scalar_values(init.protocol), to_scalar_values(init.username),
                        to_scalar_values(init.password), to_scalar_values(init.hostname),
                        to_scalar_values(init.port),     to_scalar_values(init.pathname),
                        to_scalar_values(init.search),   to_scalar_values(init.hash),
                        to_scalar_values(init.base_url)};
}

// The eight component values an input is matched with.
struct Values {
  // The order matches Impl::components: protocol, username, password, hostname, port, pathname,
  // search, hash. test and exec pair both arrays by the same index.
  std::array<std::string, 8> text;
};

// A missing host, query or fragment is matched as "". The scheme carries no ':' and the port is
// its string form, which is empty when the record has no port.
Values values_of(const Url& url) {
  return Values{{url.scheme, url.username, url.password, url.host.value_or(""), url.port_string(),
                 url.pathname(), url.query.value_or(""), url.fragment.value_or("")}};
}

}  // namespace

// Built once by build and never changed afterwards. UrlPattern copies share it through a
// shared_ptr to const.
struct UrlPattern::Impl {
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<Component, 8> components;
  // This is the largest capture count over all eight components. One match data block sized from
  // it serves every component in turn.
  std::size_t max_groups = 0;

  // Pair 0 is the whole match, so the block needs one pair more than the groups. For example,
  // components with 0, 2 and 1 groups give 3 pairs.
  MatchData match_data() const {
    return MatchData(pcre2_match_data_create(static_cast<std::uint32_t>(max_groups + 1), nullptr));
  }

  // Matching stops at the first component that fails. Passing false lets a plain full-wildcard
  // component skip PCRE2 altogether.
  bool test(const Values& values) const {
    MatchData data = match_data();
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (!matches(components[i], values.text[i], data.get(), false)) return false;
    }
    return true;
  }

  // Each component is matched into the same data block. Its offsets must therefore be read before
  // the next component overwrites them.
  std::optional<UrlPatternResult> exec(const Values& values) const {
    MatchData data = match_data();
    UrlPatternResult result;
    ComponentResult* outputs[] = {&result.protocol, &result.username, &result.password,
                                  &result.hostname, &result.port,     &result.pathname,
                                  &result.search,   &result.hash};
    for (std::size_t i = 0; i < components.size(); ++i) {
      const Component& component = components[i];
      const std::string& input = values.text[i];
      // Unlike test, this call does not pass false. The offsets read below must come from a real
      // match of this component.
      if (!matches(component, input, data.get())) return std::nullopt;
      PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      std::uint32_t pairs = pcre2_get_ovector_count(data.get());
      ComponentResult& out = *outputs[i];
      out.input = input;
      for (std::size_t g = 0; g < component.group_names.size(); ++g) {
        std::optional<std::string> value;
        // Group g is capture g+1 and spans ovector[2(g+1)] to ovector[2(g+1)+1]. A group that took
        // no part is PCRE2_UNSET and stays nullopt, as does one beyond the pairs count. Offsets 3
        // and 7 give input.substr(3, 4).
        if (g + 1 < pairs && ovector[2 * (g + 1)] != PCRE2_UNSET) {
          value =
              input.substr(ovector[2 * (g + 1)], ovector[2 * (g + 1) + 1] - ovector[2 * (g + 1)]);
        }
        // One entry is added per group name, in name order, even when the group is unset.
        out.groups.emplace_back(component.group_names[g], std::move(value));
      }
    }
    return result;
  }
};

namespace {

std::shared_ptr<const UrlPattern::Impl> build(const UrlPatternInit& init,
                                              UrlPatternOptions options) {
  // Pattern mode starts from an empty result. A field stays absent unless the dictionary or its
  // base URL supplies it.
  UrlPatternInit processed = process_init(init, InitType::Pattern, {});
  for (auto* field :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    // Each component still missing becomes the full wildcard, so it matches any value.
    if (!*field) *field = "*";
  }
  // The default port is dropped only when the protocol pattern is literally a special scheme. For
  // example, "https" with "443" gives a port pattern of "". With "http{s}?" the "443" is kept.
  if (is_special_scheme(*processed.protocol)) {
    auto port = default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }
  auto impl = std::make_shared<UrlPattern::Impl>();
  auto& c = impl->components;
  // This index order is what the getters, Values and exec's outputs array all rely on.
  c[0] = compile_component(*processed.protocol, canonicalize_protocol, kDefaultOptions);
  c[1] = compile_component(*processed.username, canonicalize_username, kDefaultOptions);
  c[2] = compile_component(*processed.password, canonicalize_password, kDefaultOptions);
  c[3] = hostname_pattern_is_ipv6(*processed.hostname)
             ? compile_component(*processed.hostname, canonicalize_ipv6_hostname, kHostnameOptions)
             : compile_component(*processed.hostname, canonicalize_hostname, kHostnameOptions);
  c[4] = compile_component(*processed.port, canonicalize_port, kDefaultOptions);
  // ignore_case reaches only pathname, search and hash. Protocol through port always compile with
  // the fixed default or hostname options.
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // The pathname is canonicalised as a segmented path whenever the protocol pattern can match any
  // special scheme. "http{s}?" takes this branch, while "data" takes the opaque one.
  if (matches_special_scheme(c[0])) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    c[5] = compile_component(*processed.pathname, canonicalize_pathname, path_options);
  } else {
    c[5] = compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options);
  }
  c[6] = compile_component(*processed.search, canonicalize_search, compile_options);
  c[7] = compile_component(*processed.hash, canonicalize_hash, compile_options);
  // The count comes from the compiled programs, so it covers every capturing group the translated
  // regexp contains.
  for (const Component& component : c) {
    std::uint32_t captures = 0;
    pcre2_pattern_info(component.code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    impl->max_groups = std::max<std::size_t>(impl->max_groups, captures);
  }
  return impl;
}

// Only PatternError becomes nullopt plus the message in `error`, and only when `error` is
// non-null. Any other exception passes through. The body must return an optional for the nullopt
// return to fit.
template <typename F>
auto guarded(std::string* error, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const PatternError& e) {
    if (error) *error = e.message;
    return std::nullopt;
  }
}

// Component values of a string input, or nothing when it does not parse.
std::optional<Values> values_of(std::string_view input, std::optional<std::string_view> base_url) {
  // A base that fails to parse gives no values. test then answers false and exec gives nullopt,
  // rather than reporting an error.
  std::optional<Url> base;
  if (base_url) {
    base = parse(to_scalar_values(*base_url));
    if (!base) return std::nullopt;
  }
  auto url = parse(to_scalar_values(input), base ? &*base : nullptr);
  if (!url) return std::nullopt;
  return values_of(*url);
}

// The result starts with every component "", so a component the input leaves out is matched as an
// empty string. A value that fails canonicalisation makes the input not match rather than
// throwing.
std::optional<Values> values_of(const UrlPatternInit& input) {
  try {
    UrlPatternInit r = process_init(sanitized(input), InitType::Url,
                                    UrlPatternInit{"", "", "", "", "", "", "", "", {}});
    return Values{{*r.protocol, *r.username, *r.password, *r.hostname, *r.port, *r.pathname,
                   *r.search, *r.hash}};
  } catch (const PatternError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<UrlPatternInit> parse_constructor_string(std::string_view input, std::string* error) {
  // The algorithm's PatternError becomes nullopt and the message here. Absent components stay
  // absent in the returned dictionary.
  return guarded(error, [&]() -> std::optional<UrlPatternInit> {
    return pattern::parse_constructor_string(to_scalar_values(input));
  });
}

std::optional<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                             std::optional<std::string_view> base_url,
                                             UrlPatternOptions options, std::string* error) {
  return guarded(error, [&]() -> std::optional<UrlPattern> {
    std::string input = to_scalar_values(constructor_string);
    UrlPatternInit init = pattern::parse_constructor_string(input);
    // A constructor string without a scheme, such as "/foo", needs a base URL. Without one it is
    // rejected with this message.
    if (!base_url && !init.protocol) {
      type_error("Relative constructor string '" + input + "' must have a base URL.");
    }
    // The base URL is attached after parsing. process_init in build then fills the components the
    // string left out from it.
    if (base_url) init.base_url = to_scalar_values(*base_url);
    return UrlPattern(build(init, options));
  });
}

std::optional<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options,
                                             std::string* error) {
  return guarded(error, [&]() -> std::optional<UrlPattern> {
    return UrlPattern(build(sanitized(init), options));
  });
}

// The record is matched as it stands, without being parsed or canonicalised again.
bool UrlPattern::test(const Url& url) const { return impl_->test(values_of(url)); }

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  return values && impl_->test(*values);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  auto values = values_of(input);
  return values && impl_->test(*values);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  auto values = values_of(input, base_url);
  if (!values) return std::nullopt;
  auto result = impl_->exec(*values);
  if (result) {
    // The caller's original strings are recorded, not the UTF-8-repaired copies that were matched.
    result->inputs.emplace_back(std::string(input));
    if (base_url) result->inputs.emplace_back(std::string(*base_url));
  }
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto values = values_of(input);
  if (!values) return std::nullopt;
  auto result = impl_->exec(*values);
  // The dictionary is stored as given, before sanitising and processing.
  if (result) result->inputs.emplace_back(input);
  return result;
}

// These return the pattern strings regenerated from the parsed parts, not the caller's raw text.
const std::string& UrlPattern::protocol() const { return impl_->components[0].pattern; }
const std::string& UrlPattern::username() const { return impl_->components[1].pattern; }
const std::string& UrlPattern::password() const { return impl_->components[2].pattern; }
const std::string& UrlPattern::hostname() const { return impl_->components[3].pattern; }
const std::string& UrlPattern::port() const { return impl_->components[4].pattern; }
const std::string& UrlPattern::pathname() const { return impl_->components[5].pattern; }
const std::string& UrlPattern::search() const { return impl_->components[6].pattern; }
const std::string& UrlPattern::hash() const { return impl_->components[7].pattern; }

bool UrlPattern::has_regexp_groups() const {
  return std::any_of(impl_->components.begin(), impl_->components.end(),
                     [](const Component& c) { return c.has_regexp_groups; });
}

// Copies and moves only share or hand over the compiled Impl; nothing is recompiled.
UrlPattern::UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

}  // namespace pivlo::url
