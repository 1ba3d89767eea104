// Tasks handed to the main thread from any thread, run in posting order by GLib's default
// main context. Tasks run only while the queue is open (the loop runs and no quit is under
// way); tasks posted while it is closed wait, and die unrun with the queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "base/guarded.h"

namespace pivlo::platform::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  static std::shared_ptr<MainQueue> create();

  // Any thread.
  void post(std::function<void()> task);
  // Main thread.
  void open();
  void close();

 private:
  MainQueue() = default;
  struct State {
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;
    bool open = false;
  };
  void schedule(State& state);
  static int drain(void* self);

  Guarded<State> state_;
};

}  // namespace pivlo::platform::gtk
