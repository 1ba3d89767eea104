// A proof that the caller runs on the event-loop (main) thread.
//
// Functions that must run there take a `MainThread` argument; only the
// platform backend mints one, when it calls into our code on that thread.
// Code on any other thread gets there through `Backend::post`.
#pragma once

namespace pivlo::platform {

class MainThread {
 public:
  MainThread(const MainThread&) = default;
  MainThread& operator=(const MainThread&) = default;

 private:
  friend class Backend;
  MainThread() = default;
};

}  // namespace pivlo::platform
