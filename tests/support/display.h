// Real-engine tests need a display, and with it the session bus and X tools the test command
// provides. Without them such a test skips, so that the suite still runs on a bare machine. The
// test command starts the display itself and says so with PIVLO_TEST_DISPLAY_REQUIRED=1: there a
// test that would skip fails instead, and a green run means every test ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace pivlo::test_support {

inline bool display_required() {
  const char* value = std::getenv("PIVLO_TEST_DISPLAY_REQUIRED");
  return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// What a test that cannot run for want of a display ends as, and the note that goes with it.
inline ::testing::TestPartResult::Type display_missing_result() {
  return display_required() ? ::testing::TestPartResult::kFatalFailure
                            : ::testing::TestPartResult::kSkip;
}
inline const char* display_missing_note() {
  return display_required() ? "PIVLO_TEST_DISPLAY_REQUIRED is set, so this must not skip: " : "";
}

}  // namespace pivlo::test_support

// Ends the current test: skipped for `reason`, or failed when the test command promised a display.
// One statement, so it may stand alone after an `if`.
#define PIVLO_SKIP_WITHOUT_DISPLAY(reason)                               \
  return GTEST_MESSAGE_(::pivlo::test_support::display_missing_note(),   \
                        ::pivlo::test_support::display_missing_result()) \
         << (reason)
