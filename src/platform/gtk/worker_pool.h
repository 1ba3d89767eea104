// The shared pool of worker threads behind Backend::spawn.
#pragma once

#include <functional>

typedef struct _GThreadPool GThreadPool;

namespace pivlo::platform::gtk {

class WorkerPool {
 public:
  explicit WorkerPool(int max_threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread.
  void spawn(std::function<void()> task);

 private:
  GThreadPool* pool_ = nullptr;
};

}  // namespace pivlo::platform::gtk
