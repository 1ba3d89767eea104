// Every case of the web-platform-tests URL pattern data, checked the way the
// upstream harness checks it: construction errors, the component getters,
// test() and exec() with their inputs and groups.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "url/url_pattern.h"

namespace pivlo::url {
namespace {

using nlohmann::json;

// The eight components in the order every check below walks them; each name helper maps one of
// these names to a member, and any other name falls through to hash.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Lone UTF-16 surrogate escapes stand for what a USVString conversion makes
// of them (U+FFFD); the JSON reader would reject them otherwise.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    unsigned value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    return value >= low && value <= high;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A high surrogate directly followed by a low one is a valid pair: all 12 characters are
    // copied unchanged, and i += 11 plus the loop increment steps past both escapes.
    if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
      out += text.substr(i, 12);
      i += 11;
    } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
      out += "\\ufffd";
      i += 5;
    } else {
      out += text.substr(i, 2);
      ++i;
    }
  }
  return out;
}

// index is the entry's position in the JSON array, kept so that test names follow the file even
// though non-object entries are dropped.
struct WptCase {
  std::size_t index;
  json entry;
};

// gtest calls PrintTo to show a parameter, so failure output carries the whole entry.
void PrintTo(const WptCase& c, std::ostream* os) { *os << c.entry.dump(); }

// A missing file or unparsable JSON gives an empty list, because parse with exceptions off returns
// a non-array value; the IsPresent test turns that case into a failure.
std::vector<WptCase> load_cases() {
  std::ifstream file(PIVLO_WPT_DIR "/urlpatterntestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<WptCase> cases;
  json data = json::parse(replace_lone_surrogates(text.str()), nullptr, false);
  if (!data.is_array()) return cases;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Skipped entries still use up their index, so entry_N is always array element N.
    if (data[i].is_object()) cases.push_back({i, data[i]});
  }
  return cases;
}

// Only string-valued keys are copied, so a missing key and a non-string value both leave the field
// as nullopt.
UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  auto field = [&](const char* key, std::optional<std::string>& target) {
    if (object.contains(key) && object[key].is_string()) target = object[key].get<std::string>();
  };
  field("protocol", init.protocol);
  field("username", init.username);
  field("password", init.password);
  field("hostname", init.hostname);
  field("port", init.port);
  field("pathname", init.pathname);
  field("search", init.search);
  field("hash", init.hash);
  field("baseURL", init.base_url);
  return init;
}

// Returns a reference to the member, so the caller can test it and then dereference it.
const std::optional<std::string>& init_field(const UrlPatternInit& init, std::string_view name) {
  if (name == "protocol") return init.protocol;
  if (name == "username") return init.username;
  if (name == "password") return init.password;
  if (name == "hostname") return init.hostname;
  if (name == "port") return init.port;
  if (name == "pathname") return init.pathname;
  if (name == "search") return init.search;
  return init.hash;
}

std::string getter(const UrlPattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

const ComponentResult& component_result(const UrlPatternResult& result, std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// A URL's component as the URL API's getter gives it, separators stripped.
std::string url_component(const Url& url, std::string_view name) {
  if (name == "protocol") return url.scheme;
  if (name == "username") return url.username;
  if (name == "password") return url.password;
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port_string();
  if (name == "pathname") return url.pathname();
  // An absent query or fragment reads as the empty string.
  if (name == "search") return url.query.value_or("");
  return url.fragment.value_or("");
}

// Only string items count; a value that is missing or not an array contains nothing.
bool contains(const json& list, std::string_view value) {
  if (!list.is_array()) return false;
  for (const auto& item : list) {
    if (item.is_string() && item.get<std::string>() == value) return true;
  }
  return false;
}

// What the constructor arguments amount to through this API.
struct Construction {
  bool representable = true;  // false: only an argument-type error in the standard's API
  // Empty when creation failed; error then holds the reason for the ASSERT in the test.
  std::optional<UrlPattern> pattern;
  std::string error;
};

// Maps the harness's argument array onto create(): no arguments, (string[, base or options][,
// options]) or (dictionary[, options]).
Construction construct(const json& args) {
  Construction c;
  UrlPatternOptions options;
  // No arguments at all are treated as an empty dictionary.
  if (args.empty()) {
    c.pattern = UrlPattern::create(UrlPatternInit{}, options, &c.error);
    return c;
  }
  if (args[0].is_string()) {
    std::optional<std::string> base;
    std::string input = args[0].get<std::string>();
    if (args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
    if (args.size() > 1 && args[1].is_object()) {
      if (args.size() > 2) {
        // (input, baseURL, options) with an object as baseURL: it becomes
        // the string "[object Object]", which is no URL.
        base = "[object Object]";
      } else {
        // With exactly two arguments, an object second argument is the options; ignoreCase
        // defaults to false.
        options.ignore_case = args[1].value("ignoreCase", false);
      }
    }
    if (args.size() > 2 && args[2].is_object())
      options.ignore_case = args[2].value("ignoreCase", false);
    c.pattern = UrlPattern::create(input, base, options, &c.error);
    return c;
  }
  // (dictionary, base URL string) cannot be built here, so the test skips it.
  if (args.size() > 1 && args[1].is_string()) {
    c.representable = false;  // a dictionary with a base URL argument
    return c;
  }
  if (args.size() > 1 && args[1].is_object())
    options.ignore_case = args[1].value("ignoreCase", false);
  c.pattern = UrlPattern::create(to_init(args[0]), options, &c.error);
  return c;
}

// Rules in order: an explicit expected_obj value; "" for exactly_empty_components; a non-empty
// string from the dictionary; "*" when the dictionary sets any component listed for this one in
// `earlier`; the base URL's value, except for username and password; otherwise "*".
std::string expected_component(const json& entry, std::string_view component) {
  const json& obj = entry.contains("expected_obj") ? entry["expected_obj"] : json::object();
  if (obj.contains(component)) return obj[std::string(component)].get<std::string>();
  const json& args = entry["pattern"];
  std::optional<Url> base;
  // The dictionary's baseURL is used when present; otherwise a string second argument is the base.
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
    base = parse(args[0]["baseURL"].get<std::string>());
  } else if (args.size() > 1 && args[1].is_string()) {
    base = parse(args[1].get<std::string>());
  }
  static const std::map<std::string_view, std::vector<std::string_view>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  std::string key(component);
  if (contains(entry.value("exactly_empty_components", json::array()), component)) return "";
  // An empty string given for the component is not used here; it falls through to the later rules.
  if (!args.empty() && args[0].is_object() && args[0].contains(key) && args[0][key].is_string() &&
      !args[0][key].get<std::string>().empty()) {
    return args[0][key].get<std::string>();
  }
  if (!args.empty() && args[0].is_object()) {
    for (auto earlier_component : earlier.at(component)) {
      if (args[0].contains(std::string(earlier_component))) return "*";
    }
  }
  // username and password never come from the base URL, so they are "*" unless the dictionary or
  // expected_obj gives them.
  if (base && component != "username" && component != "password") {
    return url_component(*base, component);
  }
  return "*";
}

class WptUrlPattern : public ::testing::TestWithParam<WptCase> {};

TEST_P(WptUrlPattern, Case) {
  const json& entry = GetParam().entry;
  SCOPED_TRACE(entry.dump());
  Construction constructed = construct(entry["pattern"]);
  if (!constructed.representable) {
    GTEST_SKIP() << "a dictionary together with a base URL argument has no form in this API";
  }
  // A missing expected_obj defaults to null, which never equals "error".
  if (entry.value("expected_obj", json()) == "error") {
    EXPECT_FALSE(constructed.pattern) << "construction should fail";
    return;
  }
  ASSERT_TRUE(constructed.pattern) << constructed.error;
  const UrlPattern& pattern = *constructed.pattern;
  for (const char* component : kComponents) {
    EXPECT_EQ(getter(pattern, component), expected_component(entry, component))
        << "component " << component;
  }

  const json& inputs = entry.value("inputs", json::array());
  const json& expected_match = entry.value("expected_match", json());
  // An "error" match is accepted only with a dictionary input plus a base URL string; the two
  // ASSERTs fail the test if the data has any other shape.
  if (expected_match == "error") {
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_TRUE(inputs[0].is_object() && inputs[1].is_string());
    GTEST_SKIP() << "a dictionary input with a base URL argument has no form in this API";
  }

  std::optional<UrlPatternResult> result;
  bool tested = false;
  // No inputs are matched as an empty dictionary.
  if (inputs.empty()) {
    tested = pattern.test(UrlPatternInit{});
    result = pattern.exec(UrlPatternInit{});
  } else if (inputs[0].is_object()) {
    ASSERT_EQ(inputs.size(), 1u);
    tested = pattern.test(to_init(inputs[0]));
    result = pattern.exec(to_init(inputs[0]));
  } else {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    std::string input = inputs[0].get<std::string>();
    tested = pattern.test(input, base);
    result = pattern.exec(input, base);
  }
  // test() must agree with exec(): it is true exactly when expected_match is non-null.
  EXPECT_EQ(tested, !expected_match.is_null()) << "test() result";
  if (expected_match.is_null()) {
    EXPECT_FALSE(result) << "exec() should fail to match";
    return;
  }
  ASSERT_TRUE(result) << "exec() should match";

  // When expected_match lists no inputs, exec() must echo the inputs it was given.
  const json& expected_inputs =
      expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  ASSERT_EQ(result->inputs.size(), expected_inputs.size()) << "exec() result.inputs.length";
  for (std::size_t i = 0; i < result->inputs.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&result->inputs[i])) {
      EXPECT_EQ(json(*text), expected_inputs[i]);
      continue;
    }
    const auto& init = std::get<UrlPatternInit>(result->inputs[i]);
    for (const char* component : kComponents) {
      // An unset field becomes JSON null, which equals value()'s default for a key the expected
      // dictionary lacks.
      json actual = init_field(init, component) ? json(*init_field(init, component)) : json();
      json expected = expected_inputs[i].value(component, json());
      EXPECT_EQ(actual, expected) << "exec() result.inputs[" << i << "][" << component << "]";
    }
  }

  for (const char* component : kComponents) {
    std::string expected_input;
    std::map<std::string, std::optional<std::string>> expected_groups;
    // A component named in expected_match must match its input and groups exactly, with null
    // groups as nullopt.
    if (expected_match.contains(component)) {
      const json& obj = expected_match[component];
      expected_input = obj["input"].get<std::string>();
      for (const auto& [name, value] : obj["groups"].items()) {
        expected_groups[name] =
            value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
      }
    } else if (!contains(entry.value("exactly_empty_components", json::array()), component)) {
      expected_groups["0"] = "";
    }
    const ComponentResult& actual = component_result(*result, component);
    // Copying into a std::map orders groups by name, so the comparison does not depend on the
    // order the result lists them in.
    std::map<std::string, std::optional<std::string>> actual_groups(actual.groups.begin(),
                                                                    actual.groups.end());
    EXPECT_EQ(actual.input, expected_input) << "exec() input for " << component;
    EXPECT_EQ(actual_groups, expected_groups) << "exec() groups for " << component;
  }
}

// Example: array element 41 is named entry_41.
std::string case_name(const ::testing::TestParamInfo<WptCase>& info) {
  return "entry_" + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(UrlPatternTestData, WptUrlPattern, ::testing::ValuesIn(load_cases()),
                         case_name);

// A missing file instantiates no cases, which by itself fails nothing; this test fails unless more
// than 300 cases load.
TEST(WptUrlPatternData, IsPresent) {
  EXPECT_GT(load_cases().size(), 300u) << "cannot read " PIVLO_WPT_DIR "/urlpatterntestdata.json";
}

}  // namespace
}  // namespace pivlo::url
