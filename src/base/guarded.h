// Shared state that cannot be touched without its lock.
//
//   pivlo::Guarded<std::map<int, Entry>> table;
//   table.lock()->emplace(1, entry);          // one statement under the lock
//   { auto t = table.lock(); t->erase(1); }    // a scope under the lock
#pragma once

#include <mutex>
#include <utility>

namespace pivlo {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Locked lock() { return Locked(mutex_, value_); }

  // Runs `fn` with the value under the lock and returns its result.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard guard(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace pivlo
