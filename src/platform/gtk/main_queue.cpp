#include "platform/gtk/main_queue.h"

#include <glib.h>

namespace pivlo::platform::gtk {

std::shared_ptr<MainQueue> MainQueue::create() {
  return std::shared_ptr<MainQueue>(new MainQueue());
}

void MainQueue::post(std::function<void()> task) {
  auto state = state_.lock();
  state->tasks.push_back(std::move(task));
  if (state->open) schedule(*state);
}

void MainQueue::open() {
  auto state = state_.lock();
  state->open = true;
  if (!state->tasks.empty()) schedule(*state);
}

void MainQueue::close() { state_.lock()->open = false; }

// One idle source drains the whole backlog; posting while it is pending adds no other.
void MainQueue::schedule(State& state) {
  if (state.scheduled) return;
  state.scheduled = true;
  auto* keep = new std::shared_ptr<MainQueue>(shared_from_this());
  g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&MainQueue::drain), keep,
                  [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
}

int MainQueue::drain(void* data) {
  MainQueue& self = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    auto state = self.state_.lock();
    state->scheduled = false;
    if (!state->open) return G_SOURCE_REMOVE;
    batch.swap(state->tasks);
  }
  while (!batch.empty()) {
    // A task may close the queue (quit); the rest wait in order for a later opening.
    if (!self.state_.lock()->open) {
      auto state = self.state_.lock();
      state->tasks.insert(state->tasks.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
      break;
    }
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace pivlo::platform::gtk
