// Spell checking in the page's text fields, in the locale's languages: a right click on a
// misspelt word offers corrections, as text fields of the desktop do.
#include "gtk_fixture.h"
#include "platform/gtk/testing.h"

namespace pivlo::platform {
namespace {

using test_support::evaluate;
using test_support::load_and_wait;
using test_support::on_main;
using test_support::run_until;

// Waits until spell checking is on, then checks that no language keeps an encoding (".") or a
// modifier ("@").
TEST(SpellChecking, IsOnInTheLocalesLanguages) {
  PIVLO_REQUIRE_BACKEND(backend);
  // The dictionaries are loaded once the loop first idles, not ahead of the first window.
  ASSERT_TRUE(run_until(
      *backend, [&](MainThread m) { return gtk::testing::spell_checking_enabled(m, *backend); }));
  on_main(*backend, [&](MainThread m) {
    const auto languages = gtk::testing::spell_checking_languages(m, *backend);
    ASSERT_FALSE(languages.empty());
    for (const auto& language : languages)
      EXPECT_EQ(language.find_first_of(".@"), std::string::npos) << language;
  });
}

struct WordCase {
  const char* word;
  bool misspelt;
};

class SpellCheckedField : public ::testing::TestWithParam<WordCase> {};

TEST_P(SpellCheckedField, ARightClickOnAMisspeltWordOffersCorrections) {
  PIVLO_REQUIRE_BACKEND(backend);
  // xdotool performs the real right click through the display.
  ASSERT_TRUE(test_support::program_available("xdotool"));
  bool english = false;
  ASSERT_TRUE(run_until(
      *backend, [&](MainThread m) { return gtk::testing::spell_checking_enabled(m, *backend); }));
  on_main(*backend, [&](MainThread m) {
    for (const auto& language : gtk::testing::spell_checking_languages(m, *backend))
      english = english || language.starts_with("en");
  });
  // The test words are English; a locale without English would flag "receive" as misspelt too.
  if (!english) GTEST_SKIP() << "the locale names no English; this page's words are English";
  auto server = start_server();
  ASSERT_TRUE(server);
  // The textarea sits at 20,20 in the page with a 20 px font, so the click position below lands on
  // the word.
  server->serve("/", {200,
                      "text/html",
                      std::string("<body style='margin:0'><textarea id=t style='position:absolute;"
                                  "left:20px;top:20px;width:200px;height:60px;font-size:20px'>") +
                          GetParam().word + "</textarea>",
                      {}});
  Recorder recorder;
  auto window = open_window(*backend, small_spec("main"), recorder);
  ASSERT_TRUE(load_and_wait(*backend, window->webview(), server->url("/")));
  std::shared_ptr<std::vector<std::string>> menu;
  PhysicalPosition view;
  on_main(*backend, [&](MainThread m) {
    // The returned vector fills with the names of the context menu's items when a menu appears.
    // Focusing the window lets the click and the field's focus take effect.
    menu = gtk::testing::record_context_menus(m, *window);
    view = window->webview().position(m);
    window->set_focus(m);
  });
  ASSERT_TRUE(evaluate(*backend, window->webview(), "t.focus(); 1").has_value());
  // The window sits at the screen's origin (no window manager); the word starts the field.
  const int x = view.x + 20 + 15;
  const int y = view.y + 20 + 15;
  // Moves the pointer, waits 0.3 s, then clicks button 3, the right button.
  auto click = test_support::ChildProcess::start(
      {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "3"});
  ASSERT_TRUE(click.has_value());
  // Waits both for xdotool to finish and for a menu to have been recorded.
  ASSERT_TRUE(run_until(*backend, [&] { return click->exited() && !menu->empty(); }));
  const bool offers = std::find(menu->begin(), menu->end(), "spelling-guess") != menu->end();
  const bool learn = std::find(menu->begin(), menu->end(), "learn-spelling") != menu->end();
  // The guesses and the item to learn the word appear exactly when the word is misspelt.
  EXPECT_EQ(offers, GetParam().misspelt);
  EXPECT_EQ(learn, GetParam().misspelt);
  close_window(*backend, window);
}

INSTANTIATE_TEST_SUITE_P(Words, SpellCheckedField,
                         ::testing::Values(WordCase{"recieve", true}, WordCase{"receive", false}),
                         [](const auto& info) { return std::string(info.param.word); });

}  // namespace
}  // namespace pivlo::platform
