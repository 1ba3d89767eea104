// Page zoom steps and the spell-checking languages taken from the locale.
#include <gtest/gtest.h>

#include "platform/gtk/spell_languages.h"
#include "platform/gtk/zoom_steps.h"

namespace pivlo::platform::gtk {
namespace {

// One row of the zoom table: the starting level, the direction (true zooms in, false zooms out),
// and the level expected after one step.
struct ZoomCase {
  double from;
  bool in;
  double to;
};

class ZoomStep : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomStep, MovesToTheNextStepInThatDirection) {
  EXPECT_DOUBLE_EQ(next_zoom_step(GetParam().from, GetParam().in), GetParam().to);
}

// The rows pin the steps next to actual size (0.9, 1.0, 1.1) and the two ends, 0.25 and 5.0, which
// stay put when pushed past themselves. A level between two steps, such as 1.05, lands on the
// neighbouring step in the asked direction: 1.1 going in, 1.0 going out. 1.0004 is treated as 1.0,
// so zooming in still gives 1.1. A level above every step, 9.0, zooming out lands on the largest
// step, 5.0.
INSTANTIATE_TEST_SUITE_P(Cases, ZoomStep,
                         ::testing::Values(ZoomCase{1.0, true, 1.1}, ZoomCase{1.0, false, 0.9},
                                           ZoomCase{1.1, false, 1.0}, ZoomCase{0.9, true, 1.0},
                                           ZoomCase{1.0004, true, 1.1},  // rounding: still 1.0
                                           ZoomCase{1.05, true, 1.1},    // between steps
                                           ZoomCase{1.05, false, 1.0},
                                           ZoomCase{5.0, true, 5.0},     // the largest stays
                                           ZoomCase{0.25, false, 0.25},  // the smallest stays
                                           ZoomCase{9.0, false, 5.0}));

// Five steps in followed by five steps out must land exactly on kActualSize again, so stepping in
// and out walks the same list of levels.
TEST(ZoomSteps, InThenOutComesBackToActualSize) {
  double level = kActualSize;
  for (int i = 0; i < 5; ++i) level = next_zoom_step(level, true);
  for (int i = 0; i < 5; ++i) level = next_zoom_step(level, false);
  EXPECT_DOUBLE_EQ(level, kActualSize);
}

// The name doubles as the test's name through the lambda in the instantiation; locale_names is the
// locale's fallback list in its given order.
struct LocaleCase {
  const char* name;
  std::vector<std::string> locale_names;
  std::vector<std::string> languages;
};

class SpellLanguages : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(SpellLanguages, AreTheLocalesLanguagesInOrder) {
  EXPECT_EQ(spell_checking_languages(GetParam().locale_names), GetParam().languages);
}

// Encodings (.UTF-8) and modifiers (@latin) are dropped. A bare language that follows a regional
// form of the same language adds nothing: de after de_CH, fr after fr_FR, en after en_GB. C and
// POSIX name no language, and when nothing is left the result is en_US. An entry like "../x" is
// skipped while later valid ones are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpellLanguages,
    ::testing::Values(
        LocaleCase{"OneRegion", {"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}, {"de_CH"}},
        LocaleCase{
            "LanguageList", {"fr_FR", "fr", "de", "en_GB", "en", "C"}, {"fr_FR", "de", "en_GB"}},
        LocaleCase{"Modifier", {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS"}},
        LocaleCase{"NoLanguage", {"C.UTF-8", "C"}, {"en_US"}},
        LocaleCase{"Posix", {"POSIX"}, {"en_US"}}, LocaleCase{"Nothing", {}, {"en_US"}},
        LocaleCase{"Junk", {"../x", "de_AT"}, {"de_AT"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pivlo::platform::gtk
