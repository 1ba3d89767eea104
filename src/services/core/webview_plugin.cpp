// The "webview" core plugin: the page's queries about web views, the inspector
// toggle, and the page script that routes window.print through the shell.
#include <string_view>

#include "command/invocation.h"
#include "platform/window.h"
#include "services/core/args.h"
#include "services/core/command_support.h"
#include "services/core/geometry_json.h"
#include "services/core/plugins.h"

namespace pivlo::embedded {
extern const std::string_view webview_print_js;
}

namespace pivlo::services::core {

namespace {

using platform::MainThread;
using platform::WebView;

// Scans the host's windows in the order window_labels gives and returns the first web view whose
// label matches; labels the host resolves to no window are skipped. The pointer is only used
// inside the same on_main call.
WebView* find_webview(command::Host& host, MainThread main, std::string_view label) {
  for (const auto& window_label : host.window_labels(main)) {
    platform::Window* window = host.window(main, window_label);
    if (window != nullptr && window->webview().label() == label) return &window->webview();
  }
  return nullptr;
}

// Runs `query` against the web view named `label` (the caller's when absent).
JsonResult with_webview(command::Host& host, const command::Invocation& inv,
                        const std::optional<std::string>& label,
                        JsonResult (*query)(MainThread, WebView&)) {
  // `wanted` refers into `label` or `inv`; on_main returns the query's result, so the lambda's
  // reference captures are used before this function returns.
  const std::string& wanted = label ? *label : inv.webview_label;
  return on_main(host, [&](MainThread main) -> JsonResult {
    WebView* webview = find_webview(host, main, wanted);
    // When no window's web view carries the label, the query never runs and the page gets
    // kWebviewNotFound.
    if (webview == nullptr) return std::unexpected(std::string(kWebviewNotFound));
    return query(main, *webview);
  });
}

command::CommandHandler webview_query(command::Host& host, bool takes_label,
                                      JsonResult (*query)(MainThread, WebView&)) {
  // The host is captured by reference, so it must outlive the registered command. `query` is a
  // plain function pointer, which is why the query lambdas at registration take no captures.
  return [&host, takes_label, query](command::Invocation inv) {
    std::optional<std::string> label;
    if (takes_label) {
      // A malformed label rejects before anything is sent to the main thread; with takes_label
      // false no label is read, so the caller's own web view is always the target.
      auto read = label_arg(inv);
      if (!read) return inv.responder.reject(read.error());
      label = std::move(*read);
    }
    answer(inv, with_webview(host, inv, label, query));
  };
}

// Takes no label and answers with one {window_label, label} pair per window, e.g. a single window
// "main" whose web view is "main" gives [{"window_label":"main","label":"main"}].
void get_all_webviews(command::Host& host, const command::Invocation& inv) {
  answer(
      inv, on_main(host, [&](MainThread main) -> JsonResult {
        nlohmann::json all = nlohmann::json::array();
        for (const auto& window_label : host.window_labels(main)) {
          platform::Window* window = host.window(main, window_label);
          if (window == nullptr) continue;
          all.push_back({{"window_label", window->label()}, {"label", window->webview().label()}});
        }
        return all;
      }));
}

}  // namespace

command::Plugin make_webview_plugin(command::Host& host) {
  command::PluginBuilder builder("webview");
  builder.page_script(std::string(embedded::webview_print_js));
  builder.command("get_all_webviews",
                  [&host](command::Invocation inv) { get_all_webviews(host, inv); });
  builder.command("webview_position",
                  webview_query(host, true, [](MainThread main, WebView& webview) -> JsonResult {
                    return to_json(webview.position(main));
                  }));
  builder.command("webview_size",
                  webview_query(host, true, [](MainThread main, WebView& webview) -> JsonResult {
                    return to_json(webview.size(main));
                  }));
  // Toggles the inspector of the calling page's web view; a build without one ignores it.
  builder.command("internal_toggle_devtools",
                  webview_query(host, false, [](MainThread main, WebView& webview) -> JsonResult {
                    webview.toggle_inspector(main);
                    return nullptr;
                  }));
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
