// The scripts the shell injects at document start, rendered from the
// embedded .js files with their values written as script string literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pivlo::bridge {

// The operating system as the page's bridge knows it.
inline constexpr std::string_view kOsName = "linux";

struct PageScriptInputs {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  // Each plugin's scripts, in plugin registration order.
  std::vector<std::string> plugin_scripts;
  std::string os_name = std::string(kOsName);
  // "https" when the web view serves custom schemes as https sub-hosts.
  std::string protocol = "http";
};

// In injection order: presence, transport, metadata, core bundle, then each plugin script.
std::vector<std::string> render_page_scripts(const PageScriptInputs& inputs);

// The event plugin's page script (`__SHELL_EVENT_PLUGIN_INTERNALS__`).
std::string_view event_plugin_page_script();

// Replaces every `__TEMPLATE_<name>__` with `value` as given.
std::string fill_template(std::string_view text, std::string_view name, std::string_view value);

}  // namespace pivlo::bridge
