/*
 * Renders the document-start scripts from embedded script texts by plain token substitution.
 * Values are written as script string literals by the caller and inserted verbatim by
 * fill_template. The result is, in order: presence, transport, metadata, one bundle that runs the
 * pattern, IPC switch, core and event dispatch in a single function scope, then each plugin script
 * in its own scope. The event plugin's script is not part of this list; it is handed out
 * separately, unrendered.
 */
#include "bridge/page_scripts.h"

#include "access/command_identifier.h"
#include "base/script_literal.h"

namespace pivlo::embedded {
extern const std::string_view bridge_presence_js;
extern const std::string_view bridge_transport_js;
extern const std::string_view bridge_metadata_js;
extern const std::string_view bridge_pattern_js;
extern const std::string_view bridge_ipc_switch_js;
extern const std::string_view bridge_core_js;
extern const std::string_view bridge_event_dispatch_js;
extern const std::string_view bridge_event_plugin_js;
}  // namespace pivlo::embedded

namespace pivlo::bridge {
namespace {

// Prototype freezing is off: its slot at the head of the bundle stays empty.
constexpr std::string_view kFreezePrototype = "";
constexpr std::string_view kPattern = R"({"pattern":"brownfield"})";

}  // namespace

std::string fill_template(std::string_view text, std::string_view name, std::string_view value) {
  const std::string token = "__TEMPLATE_" + std::string(name) + "__";
  std::string out;
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  // The search always resumes in the template after the token, never in the inserted text, so a
  // value containing a token is not expanded again.
  while (true) {
    const std::size_t at = text.find(token, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string> render_page_scripts(const PageScriptInputs& in) {
  using namespace pivlo::embedded;
  std::vector<std::string> scripts;
  // Four fixed scripts, plus one per plugin script.
  scripts.reserve(4 + in.plugin_scripts.size());
  scripts.emplace_back(bridge_presence_js);

  std::string transport =
      fill_template(bridge_transport_js, "invoke_key", script_string_literal(in.invoke_key));
  // Each fill copies the whole text; the tokens have distinct names, so their order does not
  // matter.
  transport = fill_template(transport, "os_name", script_string_literal(in.os_name));
  transport = fill_template(transport, "fetch_channel_data_command",
                            script_string_literal(access::kChannelFetchCommand));
  scripts.push_back(std::move(transport));

  std::string metadata =
      fill_template(bridge_metadata_js, "window_label", script_string_literal(in.window_label));
  scripts.push_back(
      fill_template(metadata, "webview_label", script_string_literal(in.webview_label)));

  // The core script gets the OS name too, alongside the transport script.
  std::string core = fill_template(bridge_core_js, "os_name", script_string_literal(in.os_name));
  core = fill_template(core, "protocol", script_string_literal(in.protocol));
  std::string bundle = "(function () {\n";
  bundle.append(kFreezePrototype);
  bundle.append("\n");
  // The pattern value is inserted as JSON text, not through script_string_literal.
  bundle.append(fill_template(bridge_pattern_js, "pattern", kPattern));
  bundle.append("\n");
  bundle.append(bridge_ipc_switch_js);
  bundle.append("\n");
  bundle.append(core);
  bundle.append("\n");
  bundle.append(bridge_event_dispatch_js);
  bundle.append("\n})();\n");
  scripts.push_back(std::move(bundle));

  for (const std::string& script : in.plugin_scripts)
    scripts.push_back("(function () { " + script + " })();");
  return scripts;
}

// Returned as embedded, with no template values filled.
std::string_view event_plugin_page_script() { return embedded::bridge_event_plugin_js; }

}  // namespace pivlo::bridge
