// The main() of a test program whose tests share one real application.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "app_harness.h"
#include "display.h"

namespace pivlo::test_support {

// Runs every test with `shared` pointing at the harness `create` makes (it gives what
// `AppHarness::create` gives). Without a display the tests run with `shared` null, and each skips
// (or fails, where a display was promised); any other failure to make the harness means the
// application did not build, and fails the program.
template <class Create>
int run_all_tests_in_harness(AppHarness*& shared, Create create) {
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  auto harness = create();
  if (!harness) {
    if (harness.error() == AppHarness::kNoDisplay) return RUN_ALL_TESTS();
    std::fprintf(stderr, "the application under test could not be built: %s\n",
                 harness.error().c_str());
    return 1;
  }
  shared = harness->get();
  const int status = (*harness)->run([] { return RUN_ALL_TESTS(); });
  shared = nullptr;
  return status;
}

}  // namespace pivlo::test_support
