// Named events between page and native: the native side of the page's
// listener registry, native listeners, and emission to both.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.h"
#include "bridge/event_target.h"

namespace pivlo::bridge {

struct Event {
  std::string_view name;
  std::uint32_t id = 0;  // the listener's id
  const nlohmann::json& payload;
};
using NativeHandler = std::function<void(const Event&)>;

class EventHub {
 public:
  // Evaluates `script` in the web view `webview_label` on the main thread; any thread may
  // call it, and scripts for one web view run in the order of the calls.
  using PageSink = std::function<void(const std::string& webview_label, std::string script)>;
  explicit EventHub(PageSink sink);

  // Any thread. Native listeners run on the emitting thread, after the page deliveries
  // have been handed over.
  std::uint32_t listen_native(std::string name, EventTarget target, NativeHandler handler);
  void unlisten_native(std::uint32_t id);

  // Any thread. Fail only for a name that breaks the name rule.
  std::expected<void, std::string> emit(std::string_view name, const nlohmann::json& payload);
  std::expected<void, std::string> emit_to(const EventTarget& target, std::string_view name,
                                           const nlohmann::json& payload);
  // The shell's own window events: `drag` ones reach everything bearing the label, the
  // others the Window and WebviewWindow listeners of the label.
  void emit_window_event(const std::string& window_label, std::string_view name,
                         const nlohmann::json& payload, bool drag);

  // The native side of the page's registry (the event plugin's listen/unlisten).
  std::uint32_t next_event_id();
  void add_page_listener(std::string name, std::string webview_label, EventTarget target,
                         std::uint32_t id);
  void remove_page_listener(std::string_view name, std::uint32_t id);
  // Whether a page listener of `name` targets the window `label` (Window or WebviewWindow).
  bool has_window_page_listener(std::string_view name, const std::string& label);

 private:
  using Predicate = std::function<bool(const EventTarget&)>;
  void deliver(std::string_view name, const nlohmann::json& payload, const Predicate& receives);

  struct PageListener {
    std::uint32_t id;
    std::string webview_label;
    EventTarget target;
  };
  struct NativeListener {
    std::uint32_t id;
    std::string name;
    EventTarget target;
    std::shared_ptr<NativeHandler> handler;
  };

  PageSink sink_;
  std::atomic<std::uint32_t> next_id_{1};
  Guarded<std::map<std::string, std::vector<PageListener>, std::less<>>> page_listeners_;
  Guarded<std::vector<NativeListener>> native_listeners_;
};

}  // namespace pivlo::bridge
