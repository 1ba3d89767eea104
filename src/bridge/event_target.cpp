/*
 * Parses, prints and matches event targets, and builds the page scripts for events. kKinds is the
 * single table behind both kind_name and target_from_json, so a kind is spelled the same in JSON
 * going out and coming in. target_receives and receives_window_event decide which listeners an
 * emission reaches. The script builders place event names inside single-quoted JavaScript
 * literals, relying on is_valid_event_name for what those names may contain.
 */
#include "bridge/event_target.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "bridge/json_text.h"

namespace pivlo::bridge {
namespace {

constexpr std::array<std::pair<TargetKind, std::string_view>, 6> kKinds{{
    {TargetKind::Any, "Any"},
    {TargetKind::AnyLabel, "AnyLabel"},
    {TargetKind::App, "App"},
    {TargetKind::Window, "Window"},
    {TargetKind::Webview, "Webview"},
    {TargetKind::WebviewWindow, "WebviewWindow"},
}};

// A character passes if it has the Alphabetic property or a decimal, letter or other number
// category: 'é', '٣' and '½' pass, while spaces and punctuation fail.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

}  // namespace

// Any and App carry no label and every other kind does; this decides both JSON output and whether
// target_from_json demands `label`.
bool EventTarget::has_label() const { return kind != TargetKind::Any && kind != TargetKind::App; }

std::string_view kind_name(TargetKind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "Any";
}

nlohmann::json target_to_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", kind_name(target.kind)}};
  if (target.has_label()) out["label"] = target.label;
  return out;
}

std::expected<EventTarget, std::string> target_from_json(const nlohmann::json& value) {
  if (!value.is_object())
    return std::unexpected(std::string("invalid type: ") + value.type_name() +
                           ", expected an event target object");
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind->is_string())
    return std::unexpected(std::string("invalid type: ") + kind->type_name() +
                           ", expected a string for field `kind`");
  const std::string& name = kind->get_ref<const std::string&>();
  for (const auto& [k, known] : kKinds) {
    if (known != name) continue;
    // For Any and App the label stays empty even if the JSON supplies one; it is ignored.
    EventTarget target{k, {}};
    if (target.has_label()) {
      const auto label = value.find("label");
      if (label == value.end()) return std::unexpected(std::string("missing field `label`"));
      if (!label->is_string())
        return std::unexpected(std::string("invalid type: ") + label->type_name() +
                               ", expected a string for field `label`");
      target.label = label->get<std::string>();
    }
    return target;
  }
  // Kind matching is exact and case-sensitive, so `window` is rejected here.
  return std::unexpected("unknown variant `" + name +
                         "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                         "`WebviewWindow`");
}

// For example, aimed Window "main" reaches listeners Window "main" and AnyLabel "main" but not
// Webview "main". Aimed AnyLabel "main" reaches any labelled listener named "main", and App
// reaches only App listeners.
bool target_receives(const EventTarget& aimed, const EventTarget& listener) {
  switch (aimed.kind) {
    case TargetKind::Any:
      return true;
    case TargetKind::App:
      return listener.kind == TargetKind::App;
    case TargetKind::AnyLabel:
      return listener.has_label() && listener.label == aimed.label;
    case TargetKind::Window:
    case TargetKind::Webview:
    case TargetKind::WebviewWindow:
      return (listener.kind == aimed.kind || listener.kind == TargetKind::AnyLabel) &&
             listener.label == aimed.label;
  }
  return false;
}

// Unlike target_receives, this lets neither AnyLabel nor Webview listeners receive these events.
bool receives_window_event(const std::string& label, const EventTarget& listener) {
  return (listener.kind == TargetKind::Window || listener.kind == TargetKind::WebviewWindow) &&
         listener.label == label;
}

bool is_valid_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  // A name longer than INT32_MAX bytes cannot fit ICU's int32 offsets, so it is rejected rather
  // than truncated.
  if (std::cmp_not_equal(length, name.size())) return false;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // ill-formed UTF-8
    // For example, "app:ready/v-1_x" passes, while "a b" fails at the space and "a.b" at the dot.
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric(c)) return false;
  }
  return true;
}

std::string listen_script(std::string_view event, std::uint32_t event_id, const EventTarget& target,
                          std::uint32_t handler) {
  // The name is safe inside a single-quoted literal because of the name rule.
  const std::string name = "'" + std::string(event) + "'";
  std::string script =
      "(function () {\n"
      "  const registryName = '__internal_unstable_listeners_object_id__';\n"
      "  if (!window[registryName]) {\n"
      "    Object.defineProperty(window, registryName, { value: Object.create(null) });\n"
      "  }\n"
      "  const registry = window[registryName];\n";
  script += "  if (!registry[" + name + "]) registry[" + name + "] = Object.create(null);\n";
  // The property is configurable and enumerable, so it can later be deleted and found by
  // enumeration. The registry and the per-event objects are created only on first use.
  script += "  Object.defineProperty(registry[" + name + "], '" + std::to_string(event_id) +
            "', {\n    value: { target: " + dump_json(target_to_json(target)) +
            ", handlerId: " + std::to_string(handler) +
            " },\n    configurable: true,\n    enumerable: true\n  });\n})()";
  return script;
}

// For example, ids {3, 7} give "[3,7]" and no ids give "[]". The payload text is inserted as a raw
// script expression, and the call is skipped when the page has not defined the delivery function.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) id_list += ",";
    id_list += std::to_string(ids[i]);
  }
  id_list += "]";
  std::string script;
  script.reserve(payload_json.size() + event.size() + id_list.size() + 100);
  script += "(function () { const fn = window['";
  script += "__internal_unstable_listeners_function_id__";
  script += "']; fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += payload_json;
  script += "}, ";
  script += id_list;
  script += ") })()";
  return script;
}

}  // namespace pivlo::bridge
