// The "window" core plugin: the queries about a window that the page may make,
// the attention request, the maximise toggle of drag regions, and the page
// script that turns `data-shell-drag-region` elements into title-bar areas.
//
// Not served here: `activity_name` and `scene_identifier` (no such concepts on
// this desktop), so the bridge answers them with its "Command … not found".
#include <string_view>

#include "command/invocation.h"
#include "platform/backend.h"
#include "platform/window.h"
#include "services/core/args.h"
#include "services/core/command_support.h"
#include "services/core/geometry_json.h"
#include "services/core/plugins.h"

namespace pivlo::embedded {
extern const std::string_view window_drag_regions_js;
}

namespace pivlo::services::core {

namespace {

using platform::MainThread;
using platform::Window;
using Query = JsonResult (*)(command::Host&, MainThread, Window&);

// An absent monitor answers JSON null rather than rejecting, so the page gets null when the
// backend reports none.
JsonResult optional_monitor(const std::optional<platform::Monitor>& monitor) {
  return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}

// Commands that take only the optional `label` and answer from the window's state.
struct LabelQuery {
  // The name the command is registered under; `query` receives the window that the command's
  // `label` selects.
  const char* command;
  Query query;
};

// clang-format off
constexpr LabelQuery kLabelQueries[] = {
  {"scale_factor",   [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.scale_factor(m); }},
  {"inner_position", [](command::Host&, MainThread m, Window& w) -> JsonResult { return to_json(w.inner_position(m)); }},
  {"outer_position", [](command::Host&, MainThread m, Window& w) -> JsonResult { return to_json(w.outer_position(m)); }},
  {"inner_size",     [](command::Host&, MainThread m, Window& w) -> JsonResult { return to_json(w.inner_size(m)); }},
  {"outer_size",     [](command::Host&, MainThread m, Window& w) -> JsonResult { return to_json(w.outer_size(m)); }},
  {"is_fullscreen",  [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_fullscreen(m); }},
  {"is_minimized",   [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_minimized(m); }},
  {"is_maximized",   [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_maximized(m); }},
  {"is_focused",     [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_focused(m); }},
  {"is_decorated",   [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_decorated(m); }},
  {"is_resizable",   [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_resizable(m); }},
  {"is_maximizable", [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_maximizable(m); }},
  {"is_minimizable", [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_minimizable(m); }},
  {"is_closable",    [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_closable(m); }},
  {"is_visible",     [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_visible(m); }},
  {"is_enabled",     [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_enabled(m); }},
  {"is_always_on_top", [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.is_always_on_top(m); }},
  {"title",          [](command::Host&, MainThread m, Window& w) -> JsonResult { return w.title(m); }},
  {"theme",          [](command::Host&, MainThread m, Window& w) -> JsonResult {
                       // Any theme other than Dark is reported as "light".
                       return w.theme(m) == platform::Theme::Dark ? "dark" : "light"; }},
  {"current_monitor", [](command::Host&, MainThread m, Window& w) -> JsonResult {
                       return optional_monitor(w.current_monitor(m)); }},
  {"primary_monitor", [](command::Host& h, MainThread m, Window&) -> JsonResult {
                       // The monitor and cursor queries ask the backend and ignore the window, yet
                       // still run through label_query, so an unknown label rejects them too.
                       return optional_monitor(h.backend().primary_monitor(m)); }},
  {"available_monitors", [](command::Host& h, MainThread m, Window&) -> JsonResult {
                       nlohmann::json all = nlohmann::json::array();
                       for (const auto& monitor : h.backend().available_monitors(m))
                         all.push_back(to_json(monitor));
                       return all; }},
  {"cursor_position", [](command::Host& h, MainThread m, Window&) -> JsonResult {
                       auto position = h.backend().cursor_position(m);
                       // Unlike the monitor queries, a missing cursor position rejects instead of
                       // answering null.
                       if (!position) return std::unexpected(std::string("the cursor position is not available"));
                       return to_json(*position); }},
  {"internal_toggle_maximize", [](command::Host&, MainThread m, Window& w) -> JsonResult {
                       // Answers null: the page only learns that the toggle was done.
                       w.toggle_maximize(m);
                       return nullptr; }},
};
// clang-format on

command::CommandHandler label_query(command::Host& host, Query query) {
  // The host is captured by reference, so it must outlive the plugin's commands; a malformed label
  // rejects before the window lookup runs.
  return [&host, query](command::Invocation inv) {
    auto label = label_arg(inv);
    if (!label) return inv.responder.reject(label.error());
    answer(inv, with_window(host, inv, *label, [&](MainThread main, Window& window) {
             return query(host, main, window);
           }));
  };
}

// `value` of request_user_attention: null (or absent) asks for nothing.
std::expected<std::optional<platform::AttentionKind>, std::string> attention_value(
    const command::Invocation& inv) {
  // Checked first, so a bytes payload is refused before raw_arg is consulted at all.
  if (inv.has_bytes_payload())
    return std::unexpected(command::bytes_payload_error(inv.command, "value"));
  const nlohmann::json* value = inv.raw_arg("value");
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto bad = [&](const std::string& detail) {
    return std::unexpected(command::invalid_args_error(inv.command, "value", detail));
  };
  // E.g. a bare string "Critical" is refused here, with its JSON text quoted in the message.
  if (!value->is_object())
    return bad("expected an object with a `type` member, got " + value->dump());
  auto type = value->find("type");
  // Members other than `type` are ignored.
  if (type == value->end()) return bad("missing field `type`");
  // The match is exact: {"type":"Critical"} gives AttentionKind::Critical, while
  // {"type":"critical"} falls through to the unknown-variant error with "critical" quoted.
  if (*type == "Critical") return platform::AttentionKind::Critical;
  if (*type == "Informational") return platform::AttentionKind::Informational;
  return bad("unknown variant " + type->dump() + ", expected `Critical` or `Informational`");
}

void request_user_attention(command::Host& host, const command::Invocation& inv) {
  auto label = label_arg(inv);
  if (!label) return inv.responder.reject(label.error());
  // Only parsed here; a parse error is reported inside the window lookup below.
  auto kind = attention_value(inv);
  // The window is looked up first: an unknown label wins over a malformed value.
  answer(inv, with_window(host, inv, *label, [&](MainThread main, Window& window) -> JsonResult {
           // With the window found, a malformed value rejects here; a nullopt kind leaves the
           // window untouched and still answers null.
           if (!kind) return std::unexpected(kind.error());
           if (*kind) window.request_user_attention(main, **kind);
           return nullptr;
         }));
}

void monitor_from_point(command::Host& host, const command::Invocation& inv) {
  auto label = label_arg(inv);
  if (!label) return inv.responder.reject(label.error());
  // x is read before y, so a bad x is the one reported when both are bad.
  auto x = inv.arg<double>("x");
  if (!x) return inv.responder.reject(x.error());
  auto y = inv.arg<double>("y");
  if (!y) return inv.responder.reject(y.error());
  // The window is unused; the lookup only makes an unknown label reject before the backend is
  // asked.
  answer(inv, with_window(host, inv, *label, [&](MainThread main, Window&) -> JsonResult {
           return optional_monitor(host.backend().monitor_from_point(main, *x, *y));
         }));
}

// Takes no label and answers with the host's window labels as one JSON array, e.g. ["main"].
void get_all_windows(command::Host& host, const command::Invocation& inv) {
  answer(inv, on_main(host, [&](MainThread main) -> JsonResult {
           return nlohmann::json(host.window_labels(main));
         }));
}

// Adapts a free handler function; the host is captured by reference, so it must outlive the
// plugin.
command::CommandHandler with_host(command::Host& host,
                                  void (*fn)(command::Host&, const command::Invocation&)) {
  return [&host, fn](command::Invocation inv) { fn(host, inv); };
}

}  // namespace

command::Plugin make_window_plugin(command::Host& host) {
  command::PluginBuilder builder("window");
  builder.page_script(std::string(embedded::window_drag_regions_js));
  // Each table entry becomes its own command, all sharing the label handling of label_query.
  for (const auto& entry : kLabelQueries)
    builder.command(entry.command, label_query(host, entry.query));
  builder.command("request_user_attention", with_host(host, request_user_attention));
  builder.command("monitor_from_point", with_host(host, monitor_from_point));
  builder.command("get_all_windows", with_host(host, get_all_windows));
  return finish_plugin(std::move(builder));
}

}  // namespace pivlo::services::core
