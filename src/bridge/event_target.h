// Event names and targets: which listeners an emission reaches.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pivlo::bridge {

enum class TargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

  static EventTarget any() { return {TargetKind::Any, {}}; }
  static EventTarget app() { return {TargetKind::App, {}}; }
  static EventTarget any_label(std::string l) { return {TargetKind::AnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {TargetKind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {TargetKind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) {
    return {TargetKind::WebviewWindow, std::move(l)};
  }
  bool has_label() const;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

std::string_view kind_name(TargetKind kind);
// {"kind": …} plus "label" where the kind has one.
nlohmann::json target_to_json(const EventTarget& target);
// The error is the decoder's message, e.g. for an unknown kind or a missing label.
std::expected<EventTarget, std::string> target_from_json(const nlohmann::json& value);

// Whether a listener registered with `listener` receives an emit_to aimed at `aimed`.
// (A plain emit reaches every listener of the name; it is not a target.)
bool target_receives(const EventTarget& aimed, const EventTarget& listener);
// The shell's own window events reach listeners on the window: Window or WebviewWindow `label`.
bool receives_window_event(const std::string& label, const EventTarget& listener);

// Letters and digits (Unicode), "-", "/", ":" and "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The scripts evaluated in a page: registering a listener, and delivering an emission.
std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler);
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

}  // namespace pivlo::bridge
