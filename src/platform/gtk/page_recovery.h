// How a window's page recovers: what the offline page says, when a failed load is tried
// again, and how many web-process ends are answered with a reload. No GTK here.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace pivlo::platform::gtk {

// Why the window shows the offline page instead of the hosted page.
enum class PageTrouble {
  Unreachable,  // network errors, name resolution, timeouts: tried again by itself
  NotSecure,    // the server's certificate was not accepted: tried again only by hand
  Crashed,      // the web process kept ending: tried again only by hand
  OutOfMemory,
};

// Tried again by itself (on a back-off and when the network comes back)?
inline bool retries_by_itself(PageTrouble trouble) { return trouble == PageTrouble::Unreachable; }

// The offline page: our own HTML, nothing remote; its Retry button reloads the address it
// stands in for.
std::string offline_page_html(std::string_view app_name, PageTrouble trouble);

// The one line the offline page says about `trouble`.
std::string_view trouble_message(PageTrouble trouble);

// The wait before automatic attempt `attempt` (0 for the first): 1, 2, 4, 8, 16, then 30 s.
std::chrono::seconds retry_delay(int attempt);

// Web-process ends within a sliding window: the first few are answered with a reload, more
// mean the page cannot run here and the offline page shows.
class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReloads = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // Records an end at `now`; true when a reload is still within the budget.
  bool allow_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> reloads_;
};

}  // namespace pivlo::platform::gtk
