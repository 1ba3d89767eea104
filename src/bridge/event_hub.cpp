/*
 * Keeps page listeners, filed by event name with their web view label and target, and native
 * listeners with their handlers. It delivers each emitted event to both kinds. For page listeners,
 * it gathers the matching ids per web view under the lock and passes one script per web view to
 * the sink. Native handlers are collected under their lock and then called after it is released.
 * Emits with an invalid name are refused before anything is delivered.
 */
#include "bridge/event_hub.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "bridge/json_text.h"

namespace pivlo::bridge {

EventHub::EventHub(PageSink sink) : sink_(std::move(sink)) {}

// The increment is relaxed because ids only need to be distinct; they wrap after 2^32.
std::uint32_t EventHub::next_event_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

std::uint32_t EventHub::listen_native(std::string name, EventTarget target, NativeHandler handler) {
  const std::uint32_t id = next_event_id();
  native_listeners_.lock()->push_back(NativeListener{
      id, std::move(name), std::move(target), std::make_shared<NativeHandler>(std::move(handler))});
  return id;
}

// Unlistening an unknown id does nothing.
void EventHub::unlisten_native(std::uint32_t id) {
  auto listeners = native_listeners_.lock();
  std::erase_if(*listeners, [id](const NativeListener& l) { return l.id == id; });
}

void EventHub::add_page_listener(std::string name, std::string webview_label, EventTarget target,
                                 std::uint32_t id) {
  auto listeners = page_listeners_.lock();
  (*listeners)[std::move(name)].push_back(
      PageListener{id, std::move(webview_label), std::move(target)});
}

void EventHub::remove_page_listener(std::string_view name, std::uint32_t id) {
  auto listeners = page_listeners_.lock();
  const auto it = listeners->find(name);
  if (it == listeners->end()) return;
  std::erase_if(it->second, [id](const PageListener& l) { return l.id == id; });
  // A name's entry is dropped when its last listener goes, so the map holds only names that still
  // have listeners.
  if (it->second.empty()) listeners->erase(it);
}

// True when any listener of this name would receive a window event from `label`, judged by
// receives_window_event.
bool EventHub::has_window_page_listener(std::string_view name, const std::string& label) {
  auto listeners = page_listeners_.lock();
  const auto it = listeners->find(name);
  if (it == listeners->end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const PageListener& l) { return receives_window_event(label, l.target); });
}

void EventHub::deliver(std::string_view name, const nlohmann::json& payload,
                       const Predicate& receives) {
  // Page listeners: one script per web view with the matching ids, in registration order.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> per_webview;
  {
    auto listeners = page_listeners_.lock();
    if (const auto it = listeners->find(name); it != listeners->end()) {
      for (const PageListener& l : it->second) {
        if (!receives(l.target)) continue;
        // A linear search keeps web views in order of first appearance: listeners 1@main, 2@side
        // and 3@main give main:[1,3], then side:[2].
        auto slot = std::find_if(per_webview.begin(), per_webview.end(),
                                 [&](const auto& entry) { return entry.first == l.webview_label; });
        if (slot == per_webview.end())
          per_webview.emplace_back(l.webview_label, std::vector<std::uint32_t>{l.id});
        else
          slot->second.push_back(l.id);
      }
    }
  }
  if (!per_webview.empty()) {
    // The payload is serialised once, and only if some page listener matched; every script shares
    // the same text.
    const std::string payload_json = dump_json(payload);
    for (auto& [label, ids] : per_webview) sink_(label, delivery_script(name, payload_json, ids));
  }

  // Native listeners, called without the lock so that they may listen or unlisten.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<NativeHandler>>> handlers;
  {
    auto listeners = native_listeners_.lock();
    // Copying the handler pointers keeps a handler alive if unlisten_native removes it during
    // delivery; a handler removed that way still receives this event.
    for (const NativeListener& l : *listeners)
      if (l.name == name && receives(l.target)) handlers.emplace_back(l.id, l.handler);
  }
  // Each handler is given the event with its own listener id.
  for (const auto& [id, handler] : handlers) (*handler)(Event{name, id, payload});
}

std::expected<void, std::string> EventHub::emit(std::string_view name,
                                                const nlohmann::json& payload) {
  if (!is_valid_event_name(name)) return std::unexpected(std::string(kInvalidEventNameError));
  // A plain emit matches every listener, whatever its target.
  deliver(name, payload, [](const EventTarget&) { return true; });
  return {};
}

std::expected<void, std::string> EventHub::emit_to(const EventTarget& target, std::string_view name,
                                                   const nlohmann::json& payload) {
  if (!is_valid_event_name(name)) return std::unexpected(std::string(kInvalidEventNameError));
  deliver(name, payload,
          [&](const EventTarget& listener) { return target_receives(target, listener); });
  return {};
}

void EventHub::emit_window_event(const std::string& window_label, std::string_view name,
                                 const nlohmann::json& payload, bool drag) {
  if (drag) {
    // Drag events reach listeners whose targets match any target with this window's label; other
    // window events follow receives_window_event.
    const EventTarget aimed = EventTarget::any_label(window_label);
    deliver(name, payload, [&](const EventTarget& l) { return target_receives(aimed, l); });
  } else {
    deliver(name, payload,
            [&](const EventTarget& l) { return receives_window_event(window_label, l); });
  }
}

}  // namespace pivlo::bridge
