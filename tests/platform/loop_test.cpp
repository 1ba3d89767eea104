// The event loop, posting, the worker pool and the application events.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gtk_fixture.h"

namespace pivlo::platform {
namespace {

using namespace std::chrono_literals;
using test_support::run_until;

TEST(EventLoop, ReadyComesFirstAndPostsFromOtherThreadsRunOnTheMainThread) {
  PIVLO_REQUIRE_BACKEND(backend);
  const auto main_id = std::this_thread::get_id();
  std::vector<std::string> order;
  std::atomic<int> ran_on_main{0};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      backend->post([&](MainThread) {
        if (std::this_thread::get_id() == main_id) ++ran_on_main;
      });
    }
  });
  poster.join();
  backend->post([&](MainThread) { order.push_back("task"); });
  backend->run([&](MainThread, AppEvent event) {
    if (event == AppEvent::Ready) {
      order.push_back("ready");
      backend->post([&](MainThread) { backend->quit(3); });
    }
  });
  EXPECT_EQ(ran_on_main.load(), 50);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "ready");
  EXPECT_EQ(order[1], "task");
}

TEST(EventLoop, QuitRaisesExitRequestedThenExitAndDropsLaterTasks) {
  PIVLO_REQUIRE_BACKEND(backend);
  std::vector<AppEvent> events;
  // Shared: the dropped task stays queued and may run in a later turn of the loop.
  auto late_task_ran = std::make_shared<bool>(false);
  // Quit asked from a worker, as a page command would.
  const int code = backend->run([&](MainThread, AppEvent event) {
    events.push_back(event);
    if (event == AppEvent::Ready) backend->spawn([&] { backend->quit(7); });
    if (event == AppEvent::ExitRequested) {
      backend->post([late_task_ran](MainThread) { *late_task_ran = true; });
    }
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(events,
            (std::vector<AppEvent>{AppEvent::Ready, AppEvent::ExitRequested, AppEvent::Exit}));
  EXPECT_FALSE(*late_task_ran);
}

TEST(EventLoop, ReopenFromAnyThreadArrivesOnTheMainThread) {
  PIVLO_REQUIRE_BACKEND(backend);
  const auto main_id = std::this_thread::get_id();
  bool reopened_on_main = false;
  backend->run([&](MainThread, AppEvent event) {
    if (event == AppEvent::Ready) std::thread([&] { backend->raise_reopen(); }).detach();
    if (event == AppEvent::Reopen) {
      reopened_on_main = std::this_thread::get_id() == main_id;
      backend->quit(0);
    }
  });
  EXPECT_TRUE(reopened_on_main);
}

// Tasks that block for a long time (a listener that never returns, a notification wait) must not
// keep other tasks from running.
TEST(WorkerPool, BlockedTasksDoNotStarveOthers) {
  PIVLO_REQUIRE_BACKEND(backend);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> blocked_done{0};
  constexpr int kBlocked = 10;
  for (int i = 0; i < kBlocked; ++i) {
    backend->spawn([&] {
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return release; });
      ++blocked_done;
    });
  }
  // Only a task that gets a thread while the others are blocked can release them.
  backend->spawn([&] {
    std::lock_guard lock(mutex);
    release = true;
    released.notify_all();
  });
  EXPECT_TRUE(run_until(
      *backend, [&] { return blocked_done == kBlocked; }, 10s));
}

}  // namespace
}  // namespace pivlo::platform
