// Standard input, output and error at process start.
#pragma once

namespace pivlo::app_lib {

// Binds each of descriptors 0, 1 and 2 that is not open to /dev/null. A program started without
// them would otherwise hand those numbers to the first socket or pipe it opens, and a diagnostic
// written to standard error would then land in that socket or pipe. Call first thing in main,
// before any thread or descriptor exists.
void ensure_standard_streams();

}  // namespace pivlo::app_lib
