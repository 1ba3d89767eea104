/*
 * Serves the page's event commands, and each handler checks its arguments in a fixed order,
 * rejecting with the first error. listen takes a fresh id from the hub and posts to the main
 * thread. There it evaluates the registration script in the calling web view, and only after that
 * script succeeds does it record the page listener and resolve with the id. unlisten drops only
 * the hub's record, while emit and emit_to pass the payload to the hub by reference.
 */
#include "bridge/event_plugin.h"

#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "bridge/event_target.h"
#include "bridge/json_text.h"
#include "bridge/page_scripts.h"
#include "command/invocation.h"
#include "platform/window.h"

namespace pivlo::bridge {
namespace {

using command::Invocation;

// A missing or mistyped `event` returns the argument error unchanged; a name that breaks the name
// rule gets kInvalidEventNameError instead.
std::expected<std::string, std::string> event_name_arg(const Invocation& inv) {
  auto name = inv.arg<std::string>("event");
  if (!name) return name;
  if (!is_valid_event_name(*name)) return std::unexpected(std::string(kInvalidEventNameError));
  return name;
}

// Decoder errors from target_from_json are wrapped as an invalid-args error for `target`, so the
// page sees which argument failed.
std::expected<EventTarget, std::string> target_arg(const Invocation& inv) {
  auto value = inv.arg<nlohmann::json>("target");
  if (!value) return std::unexpected(std::move(value.error()));
  auto target = target_from_json(*value);
  if (!target)
    return std::unexpected(command::invalid_args_error(inv.command, "target", target.error()));
  return target;
}

// Only JSON unsigned integers up to 0xFFFFFFFF pass: 4294967295 is accepted, while 4294967296, -1
// and 3.0 are rejected with the offending value in the message.
std::expected<std::uint32_t, std::string> u32_arg(const Invocation& inv, std::string_view key) {
  auto value = inv.arg<nlohmann::json>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > 0xFFFFFFFFull)
    return std::unexpected(command::invalid_args_error(
        inv.command, key,
        "invalid value: " + dump_json(*value) + ", expected an unsigned 32-bit integer"));
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

// By reference: a payload may be many megabytes, and emitting only reads it.
const nlohmann::json& payload_arg(const Invocation& inv) {
  // An absent payload yields this null value, and because it is static the returned reference
  // stays valid after the call.
  static const nlohmann::json kNone;
  const nlohmann::json* payload = inv.raw_arg("payload");
  return payload ? *payload : kNone;
}

void listen(command::Host& host, EventHub& events, Invocation inv) {
  auto event = event_name_arg(inv);
  if (!event) return inv.responder.reject(event.error());
  auto target = target_arg(inv);
  if (!target) return inv.responder.reject(target.error());
  auto handler = u32_arg(inv, "handler");
  if (!handler) return inv.responder.reject(handler.error());
  // The id is taken before the page is touched, so a failed registration just leaves that id
  // unused.
  const std::uint32_t id = events.next_event_id();
  std::string script = listen_script(*event, id, *target, *handler);
  // Registered only once the page holds its side of the listener.
  host.post([&host, &events, label = inv.webview_label, script = std::move(script), event = *event,
             target = *target, id, responder = inv.responder](platform::MainThread main) {
    platform::Window* window = host.window(main, label);
    if (window == nullptr) return responder.reject(std::string("the web view is gone"));
    window->webview().evaluate_script_for_result(
        main, script,
        [&events, label, event, target, id, responder](
            platform::MainThread, std::expected<std::string, std::string> result) {
          // On a script failure nothing is recorded, so the hub never lists a listener the page
          // lacks.
          if (!result) return responder.reject(result.error());
          events.add_page_listener(event, label, target, id);
          responder.resolve(id);
        });
  });
}

void unlisten(EventHub& events, Invocation inv) {
  auto event = event_name_arg(inv);
  if (!event) return inv.responder.reject(event.error());
  auto id = u32_arg(inv, "eventId");
  if (!id) return inv.responder.reject(id.error());
  // Removal touches only the hub's record; no script is sent to the page here.
  events.remove_page_listener(*event, *id);
  inv.responder.resolve_null();
}

void emit(EventHub& events, Invocation inv) {
  auto event = event_name_arg(inv);
  if (!event) return inv.responder.reject(event.error());
  auto done = events.emit(*event, payload_arg(inv));
  if (!done) return inv.responder.reject(done.error());
  inv.responder.resolve_null();
}

void emit_to(EventHub& events, Invocation inv) {
  // The target is checked before the event name, so when both are invalid the target's error is
  // reported.
  auto target = target_arg(inv);
  if (!target) return inv.responder.reject(target.error());
  auto event = event_name_arg(inv);
  if (!event) return inv.responder.reject(event.error());
  auto done = events.emit_to(*target, *event, payload_arg(inv));
  if (!done) return inv.responder.reject(done.error());
  inv.responder.resolve_null();
}

}  // namespace

command::Plugin make_event_plugin(command::Host& host, EventHub& events) {
  command::Plugin plugin;
  plugin.name = "event";
  plugin.page_scripts.emplace_back(event_plugin_page_script());
  plugin.commands.emplace(
      "listen", [&host, &events](Invocation inv) { listen(host, events, std::move(inv)); });
  plugin.commands.emplace("unlisten",
                          [&events](Invocation inv) { unlisten(events, std::move(inv)); });
  plugin.commands.emplace("emit", [&events](Invocation inv) { emit(events, std::move(inv)); });
  plugin.commands.emplace("emit_to",
                          [&events](Invocation inv) { emit_to(events, std::move(inv)); });
  return plugin;
}

}  // namespace pivlo::bridge
