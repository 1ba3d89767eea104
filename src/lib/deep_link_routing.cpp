/*
 * Turns a returned deep link into a script that sends the main window's page to the production
 * address, keeping the link's query and fragment, and then asks for focus.
 */
#include "lib/deep_link_routing.h"

#include "base/script_literal.h"
#include "platform/window.h"

namespace pivlo::app_lib {

// For production href P, query "x=1" and no fragment, the result is P + "?x=1".
std::string deep_link_target(const url::Url& production, const url::Url& link) {
  std::string target = production.href();
  if (link.query) target += "?" + *link.query;
  if (link.fragment) target += "#" + *link.fragment;
  return target;
}

std::string location_replace_script(std::string_view address) {
  return "window.location.replace(" + script_string_literal(address) + ");";
}

void route_deep_links(platform::MainThread main_thread, platform::Window* main,
                      const url::Url& production, const std::vector<url::Url>& links) {
  // Only the first link is routed; any others in the list are ignored.
  if (links.empty() || main == nullptr) return;
  main->webview().evaluate_script(main_thread,
                                  location_replace_script(deep_link_target(production, links[0])));
  // A hidden or minimised window stays so: set_focus does nothing for it.
  main->set_focus(main_thread);
}

}  // namespace pivlo::app_lib
