// Deep-link routing: a returning link (the end of a sign-in in the browser)
// sends the hosted page in `main` to the production root with the link's
// query and fragment, and asks for focus without showing a hidden window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/main_thread.h"
#include "url/url.h"

namespace pivlo::platform {
class Window;
}

namespace pivlo::app_lib {

// The production address, then "?" + the link's query when it has one (even an empty one),
// then "#" + its fragment when it has one; both as the URL parser serialises them.
std::string deep_link_target(const url::Url& production, const url::Url& link);

// Replaces the page's location (no new history entry) with `address`.
std::string location_replace_script(std::string_view address);

// Main thread. Routes the first of `links` into `main` (nothing when `main` is null or the
// list is empty), then asks for focus on it. Failures are dropped.
void route_deep_links(platform::MainThread main_thread, platform::Window* main,
                      const url::Url& production, const std::vector<url::Url>& links);

}  // namespace pivlo::app_lib
