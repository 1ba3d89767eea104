// `pivlo --quit`: a launch that asks the running instance to quit and never becomes the
// instance itself, so it opens no window and starts neither the display nor the web engine.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace pivlo::services::single_instance {

inline constexpr std::string_view kQuitFailed =
    "single_instance failed to ask the running instance to quit: ";

// How long a quit request waits for the running instance to let go of the rendezvous.
inline constexpr std::chrono::milliseconds kQuitWait{10000};

// Hands `message` (which carries the quit option) to the instance listening at `path` and waits
// until that instance has removed its socket, so that a launch right after this one starts a
// new instance instead of handing over to one on its way out. Returns the exit status of the
// quit launch: 0 when the instance quit or none was running; 1, after a diagnostic through `log`,
// when none could be reached or it did not quit within `wait`.
int request_quit(const std::string& path, std::string_view message,
                 const std::function<void(std::string_view)>& log,
                 std::chrono::milliseconds wait = kQuitWait);

}  // namespace pivlo::services::single_instance
