/*
 * Builds the offline page from an embedded HTML template and sets the pace of page recovery.
 * trouble_message supplies the text, and fill puts it and the app name into the template.
 * retry_delay spaces automatic retries, and CrashBudget caps reloads after web-process ends.
 */
#include "platform/gtk/page_recovery.h"

#include <algorithm>

#include "platform/gtk/markup_text.h"

namespace pivlo::embedded {
extern const std::string_view offline_page_html;
}

namespace pivlo::platform::gtk {
namespace {

// Fills every {{name}} of the template; values are escaped for HTML text and attributes.
std::string fill(std::string_view page, std::string_view app_name, std::string_view message) {
  std::string out;
  out.reserve(page.size() + 128);
  std::size_t at = 0;
  while (true) {
    // Unknown {{keys}} are dropped from the output. An opening {{ without a closing }} stops the
    // scan, and the rest is copied unchanged. Example: "Hi {{app_name}}!" gives "Hi ", then the
    // escaped app name, then "!".
    const std::size_t open = page.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = page.find("}}", open);
    if (close == std::string_view::npos) break;
    out.append(page.substr(at, open - at));
    const std::string_view key = page.substr(open + 2, close - open - 2);
    if (key == "app_name") {
      append_markup_escaped(out, app_name);
    } else if (key == "message") {
      append_markup_escaped(out, message);
    }
    at = close + 2;
  }
  out.append(page.substr(at));
  return out;
}

}  // namespace

std::string_view trouble_message(PageTrouble trouble) {
  switch (trouble) {
    case PageTrouble::Unreachable:
      return "Cannot reach the service. Check your connection; this page tries again by itself.";
    case PageTrouble::NotSecure:
      return "The connection to the service is not secure, so it was not opened.";
    case PageTrouble::Crashed:
      return "The page stopped working: its process ended unexpectedly several times.";
    case PageTrouble::OutOfMemory:
      return "The page stopped working: it ran out of memory several times.";
  }
  // Reached only by a value outside the enumerators, which gets an empty message.
  return {};
}

std::string offline_page_html(std::string_view app_name, PageTrouble trouble) {
  return fill(embedded::offline_page_html, app_name, trouble_message(trouble));
}

std::chrono::seconds retry_delay(int attempt) {
  constexpr int kCapSeconds = 30;
  // A negative attempt counts as the first, so it waits 1 s.
  if (attempt < 0) attempt = 0;
  // Capping from attempt 5 onwards keeps large attempts from shifting 1 out of range. Examples:
  // attempt 3 gives 8 s, 4 gives 16 s, and 5 or more gives 30 s.
  if (attempt >= 5) return std::chrono::seconds(kCapSeconds);
  return std::chrono::seconds(std::min(1 << attempt, kCapSeconds));
}

bool CrashBudget::allow_reload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() >= kWindow) reloads_.pop_front();
  if (static_cast<int>(reloads_.size()) >= kMaxReloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace pivlo::platform::gtk
