// Tests that call main-thread-only code directly, outside any event loop.
#pragma once

#include "platform/backend.h"

namespace pivlo::testing {

struct MainThreadMint : platform::Backend {
  static platform::MainThread mint() { return main_thread_proof(); }
};

}  // namespace pivlo::testing
