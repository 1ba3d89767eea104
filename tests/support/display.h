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

}  // namespace pivlo::test_support

// Ends the current test: skipped for `reason`, or failed when the test command promised a display.
#define PIVLO_SKIP_WITHOUT_DISPLAY(reason)                                                     \
  switch (0)                                                                                   \
  case 0:                                                                                      \
  default:                                                                                     \
    if (::pivlo::test_support::display_required())                                             \
      GTEST_FAIL() << (reason) << " (PIVLO_TEST_DISPLAY_REQUIRED is set: this must not skip)"; \
    else                                                                                       \
      GTEST_SKIP() << (reason)
