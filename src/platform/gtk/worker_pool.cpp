#include "platform/gtk/worker_pool.h"

#include <glib.h>

#include <cstdio>

namespace pivlo::platform::gtk {

namespace {
using Task = std::function<void()>;

void run_task(gpointer data, gpointer) {
  auto* task = static_cast<Task*>(data);
  (*task)();
  delete task;
}
}  // namespace

// Non-exclusive: threads are made on demand and shared with GLib's other pools. The bound is
// high enough that long waits (a notification hand-over, the single-instance listener that
// holds a thread for the life of the process) never starve the page's commands.
WorkerPool::WorkerPool(int max_threads) {
  GError* error = nullptr;
  // No item free function: GLib pushes its own wake-up markers through the queue when the pool
  // is freed, and would hand those to it as well.
  pool_ = g_thread_pool_new(run_task, nullptr, max_threads, FALSE, &error);
  if (!pool_) {
    std::fprintf(stderr, "worker pool: %s\n", error ? error->message : "cannot be created");
    g_clear_error(&error);
  }
}

// Tasks still queued are dropped without running (their captures are not destroyed, so nothing
// they hold is torn down under a worker); running ones finish on their own (one may never end).
WorkerPool::~WorkerPool() {
  if (pool_) g_thread_pool_free(pool_, TRUE, FALSE);
}

void WorkerPool::spawn(std::function<void()> task) {
  if (!pool_) return;
  auto* heap = new Task(std::move(task));
  GError* error = nullptr;
  if (!g_thread_pool_push(pool_, heap, &error)) {
    // No thread could be started now; the task stays queued for the next free one.
    g_clear_error(&error);
  }
}

}  // namespace pivlo::platform::gtk
