// The URL parser against the web-platform-tests data: each file is one test
// that walks all of its cases and reports every mismatch with its input.
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unicode/uvernum.h>
#include <nlohmann/json.hpp>

#include "url/url.h"
#include "wpt_data.h"

namespace pivlo::url {
namespace {

using testing::wpt_cases;

// The URL API's getters by name.
std::string getter(const Url& url, const std::string& name) {
  static const std::map<std::string, std::function<std::string(const Url&)>> kGetters = {
      {"href", [](const Url& u) { return u.href(); }},
      {"origin", [](const Url& u) { return u.origin(); }},
      {"protocol", [](const Url& u) { return u.protocol(); }},
      {"username", [](const Url& u) { return u.username; }},
      {"password", [](const Url& u) { return u.password; }},
      {"host", [](const Url& u) { return u.host_and_port(); }},
      {"hostname", [](const Url& u) { return u.hostname(); }},
      {"port", [](const Url& u) { return u.port_string(); }},
      {"pathname", [](const Url& u) { return u.pathname(); }},
      {"search", [](const Url& u) { return u.search(); }},
      {"hash", [](const Url& u) { return u.hash(); }},
  };
  return kGetters.at(name)(url);
}

void apply_setter(Url& url, const std::string& name, const std::string& value) {
  static const std::map<std::string, std::function<void(Url&, const std::string&)>> kSetters = {
      {"href", [](Url& u, const std::string& v) { u.set_href(v); }},
      {"protocol", [](Url& u, const std::string& v) { u.set_protocol(v); }},
      {"username", [](Url& u, const std::string& v) { u.set_username(v); }},
      {"password", [](Url& u, const std::string& v) { u.set_password(v); }},
      {"host", [](Url& u, const std::string& v) { u.set_host(v); }},
      {"hostname", [](Url& u, const std::string& v) { u.set_hostname(v); }},
      {"port", [](Url& u, const std::string& v) { u.set_port(v); }},
      {"pathname", [](Url& u, const std::string& v) { u.set_pathname(v); }},
      {"search", [](Url& u, const std::string& v) { u.set_search(v); }},
      {"hash", [](Url& u, const std::string& v) { u.set_hash(v); }},
  };
  kSetters.at(name)(url, value);
}

bool is_component(const std::string& key) {
  return key == "href" || key == "origin" || key == "protocol" || key == "username" ||
         key == "password" || key == "host" || key == "hostname" || key == "port" ||
         key == "pathname" || key == "search" || key == "hash";
}

TEST(UrlWpt, UrlTestDataParsesAsExpected) {
  const auto cases = wpt_cases("urltestdata.json");
  ASSERT_GT(cases.size(), 700u);
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    std::optional<Url> base;
    if (!c.at("base").is_null()) {
      base = parse(c.at("base").get<std::string>());
      ASSERT_TRUE(base) << "base of " << c.dump();
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(url) << "expected failure: " << c.dump() << "\n got " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "expected success: " << c.dump();
      continue;
    }
    for (const auto& [key, value] : c.items()) {
      if (!is_component(key)) continue;
      EXPECT_EQ(getter(*url, key), value.get<std::string>()) << key << " of " << c.dump();
    }
  }
}

// Inputs marked relativeTo fail on their own but are valid relative
// references: against a base with a normal path (and, for "any-base", against
// an opaque-path base too) they must parse.
TEST(UrlWpt, UrlTestDataRelativeOnlyInputsParseAgainstABase) {
  // The base shares the input's scheme, as a page's own address would.
  const auto http_base = parse("http://example.test/dir/file");
  const auto https_base = parse("https://example.test/dir/file");
  const auto opaque_base = parse("sc:opaque");
  ASSERT_TRUE(http_base && https_base && opaque_base);
  int checked = 0;
  for (const auto& c : wpt_cases("urltestdata.json")) {
    if (!c.contains("relativeTo")) continue;
    const std::string input = c.at("input");
    const std::string relative_to = c.at("relativeTo");
    ++checked;
    const Url& base = input.starts_with("https:") ? *https_base : *http_base;
    EXPECT_TRUE(parse(input, &base)) << c.dump();
    if (relative_to == "any-base") {
      EXPECT_TRUE(parse(input, &*opaque_base)) << c.dump();
    }
  }
  EXPECT_GT(checked, 0);
}

// Serialising and parsing again gives the same URL (the href is a fixed point).
TEST(UrlWpt, UrlTestDataHrefReparsesToTheSameRecord) {
  for (const auto& c : wpt_cases("urltestdata.json")) {
    if (c.value("failure", false)) continue;
    std::optional<Url> base;
    if (!c.at("base").is_null()) base = parse(c.at("base").get<std::string>());
    const auto url = parse(c.at("input").get<std::string>(), base ? &*base : nullptr);
    if (!url) continue;  // reported by the parsing test
    const auto again = parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(UrlWpt, SettersUpdateTheExpectedComponents) {
  const auto all = testing::load_wpt("setters_tests.json");
  ASSERT_TRUE(all.is_object());
  int checked = 0;
  for (const auto& [setter, cases] : all.items()) {
    if (setter == "comment") continue;
    for (const auto& c : cases) {
      auto url = parse(c.at("href").get<std::string>());
      ASSERT_TRUE(url) << c.dump();
      apply_setter(*url, setter, c.at("new_value").get<std::string>());
      for (const auto& [key, value] : c.at("expected").items()) {
        EXPECT_EQ(getter(*url, key), value.get<std::string>())
            << "setter " << setter << ", " << key << " of " << c.dump();
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

// Inputs whose expected form needs IDNA data newer than the ICU in use has.
// Hosts follow the system's ICU, the same tables the web engine uses, so
// until ICU carries Unicode 16 these must keep ICU's (different) answer.
std::set<std::string> inputs_needing_newer_idna_data() {
  std::set<std::string> inputs;
  if (U_ICU_VERSION_MAJOR_NUM >= 76) return inputs;  // ICU 76 has Unicode 16
  std::ifstream file(PIVLO_URL_TEST_DIR "/idna_newer_unicode.json");
  try {
    const auto list = nlohmann::json::parse(file);
    for (const auto& input : list.at("inputs")) {
      inputs.insert(input.get<std::string>());
    }
  } catch (const nlohmann::json::exception& e) {
    ADD_FAILURE() << "idna_newer_unicode.json: " << e.what();
  }
  return inputs;
}

// The host a URL constructor gives for input, or nothing on failure.
std::optional<std::string> host_through_url(const std::string& input) {
  const auto url = parse("https://" + input + "/x");
  if (!url) return std::nullopt;
  return url->hostname();
}

// Host to ASCII through the URL constructor and the host and hostname setters.
void expect_host_cases(const nlohmann::json& cases, bool with_setters, const char* file) {
  static const std::set<std::string> newer_data = inputs_needing_newer_idna_data();
  int matched = 0;
  int newer = 0;
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    if (input.empty()) continue;  // "https:///x" would read "x" as the host
    const auto& output = c.at("output");
    if (newer_data.contains(input)) {
      const std::optional<std::string> expected =
          output.is_null() ? std::nullopt : std::optional(output.get<std::string>());
      EXPECT_NE(host_through_url(input), expected)
          << "now matches, remove from the list: " << c.dump();
      ++newer;
      continue;
    }
    const auto url = parse("https://" + input + "/x");
    if (output.is_null()) {
      EXPECT_FALSE(url) << "expected failure: " << c.dump() << "\n got " << url->href();
    } else {
      const std::string expected = output;
      if (!url) {
        ADD_FAILURE() << "expected success: " << c.dump();
        continue;
      }
      EXPECT_EQ(url->host_and_port(), expected) << c.dump();
      EXPECT_EQ(url->hostname(), expected) << c.dump();
      EXPECT_EQ(url->pathname(), "/x") << c.dump();
      EXPECT_EQ(url->href(), "https://" + expected + "/x") << c.dump();
    }
    ++matched;
    if (!with_setters) continue;
    const std::string after = output.is_null() ? "x" : output.get<std::string>();
    auto by_host = parse("https://x/x");
    by_host->set_host(input);
    EXPECT_EQ(by_host->host_and_port(), after) << "host setter: " << c.dump();
    auto by_hostname = parse("https://x/x");
    by_hostname->set_hostname(input);
    EXPECT_EQ(by_hostname->hostname(), after) << "hostname setter: " << c.dump();
  }
  std::cout << file << ": " << matched << " cases checked against the data, " << newer
            << " need IDNA data newer than ICU " << U_ICU_VERSION << "\n";
}

TEST(UrlWpt, ToAsciiCases) {
  const auto cases = wpt_cases("toascii.json");
  ASSERT_GT(cases.size(), 50u);
  expect_host_cases(cases, true, "toascii.json");
}

TEST(UrlWpt, IdnaTestV2Cases) {
  const auto cases = wpt_cases("IdnaTestV2.json");
  ASSERT_GT(cases.size(), 1000u);
  expect_host_cases(cases, false, "IdnaTestV2.json");
}

// Only the UTF-8 column applies: documents in legacy encodings do not exist here,
// every URL is parsed as UTF-8. The fragment is UTF-8 in every encoding.
TEST(UrlWpt, PercentEncodingUtf8Cases) {
  int checked = 0;
  for (const auto& c : wpt_cases("percent-encoding.json")) {
    const auto& outputs = c.at("output");
    if (!outputs.contains("utf-8")) continue;
    const std::string input = c.at("input");
    const std::string expected = outputs.at("utf-8");
    const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url) << c.dump();
    EXPECT_EQ(url->search(), "?" + expected) << c.dump();
    EXPECT_EQ(url->hash(), "#" + expected) << c.dump();
    EXPECT_EQ(percent_encode(input, EncodeSet::SpecialQuery), expected) << c.dump();
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace pivlo::url
