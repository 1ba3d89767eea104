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
  pool_ = g_thread_pool_new_full(
      run_task, nullptr, [](gpointer p) { delete static_cast<Task*>(p); }, max_threads, FALSE,
      &error);
  if (!pool_) {
    std::fprintf(stderr, "worker pool: %s\n", error ? error->message : "cannot be created");
    g_clear_error(&error);
  }
}

// Tasks still queued are dropped; running ones finish on their own (one may never end).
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
