// How many reports of one kind a page's console gets: a few a second, the rest counted and
// dropped. Every frame of a web view may post to the "ipc" message handler, and the handler
// cannot tell frames apart, so a frame of any origin could otherwise make the top page run
// one script per message it posts.
#pragma once

#include <chrono>
#include <cstdint>

namespace pivlo::bridge {

inline constexpr unsigned kMalformedMessageLogsPerSecond = 5;

class LogBudget {
 public:
  using Clock = std::chrono::steady_clock;

  struct Grant {
    bool log = false;
    std::uint64_t dropped_before = 0;  // dropped since the last granted one; set when `log`
  };

  explicit LogBudget(unsigned per_second = kMalformedMessageLogsPerSecond)
      : per_second_(per_second) {}

  Grant take(Clock::time_point now) {
    if (now - window_start_ >= std::chrono::seconds(1)) {
      window_start_ = now;
      used_ = 0;
    }
    if (used_ >= per_second_) {
      ++dropped_;
      return {};
    }
    ++used_;
    const std::uint64_t dropped = dropped_;
    dropped_ = 0;
    return {true, dropped};
  }

 private:
  unsigned per_second_;
  unsigned used_ = 0;
  std::uint64_t dropped_ = 0;
  Clock::time_point window_start_{};
};

}  // namespace pivlo::bridge
