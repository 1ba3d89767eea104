// Deep-link routing: which address each link sends the page to, and that the
// script handed to the web view really replaces the location with exactly that
// address. The scripts are run in node's vm (a real JavaScript engine) against
// a stand-in `window`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "lib/deep_link_routing.h"
#include "main_thread_mint.h"
#include "support/fake_platform.h"

namespace pivlo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FakeWindow;

// Runs each script as a classic script with `window.location.replace` recording its argument;
// returns what each one passed (or "error: ..." when it threw or did not call it).
std::vector<std::string> run_in_node(const std::vector<std::string>& scripts) {
  // Named with the process id so concurrent test runs use separate directories.
  const std::string dir =
      std::filesystem::temp_directory_path() / ("pivlo_dl_node_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string runner = dir + "/runner.js";
  {
    std::ofstream out(runner);
    out << "const vm = require('vm');\n"
        << "const scripts = " << nlohmann::json(scripts).dump() << ";\n"
        << "const results = scripts.map((script) => {\n"
        << "  let replaced = 'error: replace not called';\n"
        << "  const window = { location: { replace(u) { replaced = u; } } };\n"
        << "  try { vm.runInNewContext(script, { window }); }\n"
        << "  catch (e) { replaced = 'error: ' + e.message; }\n"
        << "  return replaced;\n"
        << "});\n"
        << "process.stdout.write(JSON.stringify(results) + '\\n');\n";
  }
  // Default options: only standard output is piped, and the runner writes its results there as a
  // single line.
  ChildProcess node({"/usr/bin/node", runner}, {});
  auto line = node.read_line(20s);
  node.wait_exit(5s);
  std::filesystem::remove_all(dir);
  // With no line before the deadline, an empty vector is returned, so the caller's comparison
  // fails.
  if (!line) return {};
  return nlohmann::json::parse(*line).get<std::vector<std::string>>();
}

// A parse failure is recorded as a test failure, and a default Url is returned so the loop can go
// on.
url::Url parsed(const std::string& text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(url::Url{});
}

// A fake window labelled "main" with no callbacks; it records its calls in log_ and the scripts
// sent to its web view.
std::unique_ptr<FakeWindow> make_main() {
  platform::WindowSpec spec;
  spec.label = "main";
  return std::make_unique<FakeWindow>(spec, platform::WindowCallbacks{});
}

TEST(DeepLinkRouting, SendsThePageToTheProductionRootWithTheFirstLinksQueryAndFragment) {
  struct Case {
    std::vector<std::string> links;
    std::string production;
    std::string expected;
  } cases[] = {
      {{"pivlo://cb?code=abc"}, "https://app.pivlo.io/", "https://app.pivlo.io/?code=abc"},
      {{"pivlo://cb"}, "https://app.pivlo.io/", "https://app.pivlo.io/"},
      {{"pivlo://cb?"}, "https://app.pivlo.io/", "https://app.pivlo.io/?"},
      {{"pivlo://cb#frag"}, "https://app.pivlo.io/", "https://app.pivlo.io/#frag"},
      {{"pivlo://cb?#"}, "https://app.pivlo.io/", "https://app.pivlo.io/?#"},
      {{"pivlo://a/p?x=1", "pivlo://b?y=2#z"},
       "https://app.pivlo.io/",
       "https://app.pivlo.io/?x=1"},
      {{"pivlo://cb?code=abc#x"}, "http://127.0.0.1:8123/", "http://127.0.0.1:8123/?code=abc#x"},
      // Quotes and backslashes reach the address exactly as the URL serialises them.
      {{"pivlo://cb?a='b\\c\"d#e'f\\g\"h"},
       "https://app.pivlo.io/",
       "https://app.pivlo.io/?a='b\\c%22d#e'f\\g%22h"},
      {{"pivlo://cb?x=</script>\u2028#<\u2029>"},
       "https://app.pivlo.io/",
       "https://app.pivlo.io/?x=%3C/script%3E%E2%80%A8#%3C%E2%80%A9%3E"},
      {{"pivlo://cb?code=a%20b&s=%2F#x%3Dy"},
       "https://app.pivlo.io/",
       "https://app.pivlo.io/?code=a%20b&s=%2F#x%3Dy"},
  };
  const auto main = testing::MainThreadMint::mint();
  std::vector<std::string> scripts, expected;
  for (const auto& c : cases) {
    std::vector<url::Url> links;
    for (const auto& text : c.links) links.push_back(parsed(text));
    auto window = make_main();
    // Each case uses a fresh window, so its web view holds only this call's script.
    app_lib::route_deep_links(main, window.get(), parsed(c.production), links);
    auto evaluated = window->fake_webview().scripts();
    // Exactly one script per routing, whatever the number of links.
    ASSERT_EQ(evaluated.size(), 1u) << c.links[0];
    EXPECT_EQ(window->log_, std::vector<std::string>{"set_focus"}) << c.links[0];
    scripts.push_back(evaluated[0]);
    expected.push_back(c.expected);
  }
  // Every script, run in node, must call location.replace with exactly its case's expected
  // address, in order.
  EXPECT_EQ(run_in_node(scripts), expected);
}

TEST(DeepLinkRouting, ScriptLiteralKeepsEveryCharacterAndStaysInertInHtml) {
  const std::vector<std::string> texts{
      "plain",
      "'single' \"double\" \\back\\slash\\",
      "</script><script>alert(1)</script><!--",
      "line\u2028separator\u2029paragraph",
      "new\nline\rreturn\ttab\x01\x1f\x7f",
      "emoji \xf0\x9f\x98\x80 accents \xc3\xa9",
      "${template} `backtick` /slash/",
  };
  std::vector<std::string> scripts;
  for (const auto& text : texts) {
    // Each text becomes a script that passes the text to location.replace as a string literal.
    const std::string script = app_lib::location_replace_script(text);
    // Safe to paste into an HTML script element or an attribute, and a line in any engine.
    EXPECT_EQ(script.find('<'), std::string::npos) << script;
    EXPECT_EQ(script.find('\''), std::string::npos) << script;
    EXPECT_EQ(script.find("\xe2\x80\xa8"), std::string::npos) << script;
    EXPECT_EQ(script.find("\xe2\x80\xa9"), std::string::npos) << script;
    EXPECT_EQ(script.find('\n'), std::string::npos) << script;
    scripts.push_back(script);
  }
  // Each literal, evaluated by a real engine, must give back its original text character for
  // character.
  EXPECT_EQ(run_in_node(scripts), texts);
}

TEST(DeepLinkRouting, DoesNothingWithoutLinksOrWindowAndNeverShowsAHiddenWindow) {
  const auto main = testing::MainThreadMint::mint();
  const url::Url production = parsed("https://app.pivlo.io/");

  auto window = make_main();
  // An empty list of links leaves the web view without a script and the window's log empty.
  app_lib::route_deep_links(main, window.get(), production, {});
  EXPECT_TRUE(window->fake_webview().scripts().empty());
  EXPECT_TRUE(window->log_.empty());

  // A null window only has to be accepted without a crash; there is nothing to inspect.
  app_lib::route_deep_links(main, nullptr, production, {parsed("pivlo://cb?x")});

  auto hidden = make_main();
  hidden->visible_ = false;
  hidden->focused_ = false;
  // The script still runs and set_focus is still called, but the fake's visible_ and focused_
  // flags must stay false afterwards.
  app_lib::route_deep_links(main, hidden.get(), production, {parsed("pivlo://cb?code=1")});
  EXPECT_EQ(hidden->fake_webview().scripts().size(), 1u);
  EXPECT_EQ(hidden->log_, std::vector<std::string>{"set_focus"});
  EXPECT_FALSE(hidden->visible_);
  EXPECT_FALSE(hidden->focused_);
}

}  // namespace
}  // namespace pivlo
