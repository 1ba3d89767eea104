/*
 * Exercises the event bridge: the event-name rule, JSON encoding of event targets, which listener
 * targets an aimed emission reaches, the text of the delivery script, and an EventHub whose page
 * deliveries are captured by a callback. The hub tests register page listeners through
 * next_event_id and add_page_listener, emit, and then read back the id list from the last script
 * recorded for each web view. That reading works only because the delivery script ends with a
 * bracketed id array. Native listeners, close-request lookup, refusal of invalid names and the
 * mapping from platform window events to names and payloads are checked last.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "bridge/event_target.h"
#include "bridge/window_events.h"

namespace pivlo::bridge {
namespace {

using nlohmann::json;

// Accepted names use letters, digits, `-`, `/`, `:` and `_`. The empty name passes, and so do the
// three labelled non-ASCII letters or digits. Spaces, quotes, backslash, dot, newline, `<` and the
// remaining byte sequences fail.
TEST(EventName, Rule) {
  const std::pair<std::string, bool> cases[] = {
      {"shell://resize", true},
      {"deep-link://new-url", true},
      {"", true},
      {"a_b-c/d:e", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xD9\xA3", true},           // Arabic-Indic digit three
      {"\xE2\x85\xA0", true},       // Roman numeral one (Nl)
      {"a b", false},
      {"a'b", false},
      {"a\\b", false},
      {"a.b", false},
      {"a\nb", false},
      {"\xE2\x80\xA8", false},
      {"\xFF", false},
      {"a\"b", false},
      {"<", false},
  };
  // The name is streamed on failure so the failing case shows in the output.
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_event_name(name), valid) << name;
}

TEST(EventTarget, JsonRoundTripAndDecodeErrors) {
  for (const EventTarget& t :
       {EventTarget::any(), EventTarget::app(), EventTarget::any_label("main"),
        EventTarget::window("main"), EventTarget::webview("w"), EventTarget::webview_window("m")}) {
    // Each factory's value must come back equal after encoding and then decoding, so equality has
    // to see whatever the JSON form keeps.
    auto back = target_from_json(target_to_json(t));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
  }
  // Any encodes as its kind alone, while Window also carries its label.
  EXPECT_EQ(target_to_json(EventTarget::any()), json({{"kind", "Any"}}));
  EXPECT_EQ(target_to_json(EventTarget::window("main")),
            json({{"kind", "Window"}, {"label", "main"}}));

  // Decode errors are returned as text in the expected result. A wrong kind lists every accepted
  // kind name.
  EXPECT_EQ(target_from_json(json{{"kind", "Nope"}}).error(),
            "unknown variant `Nope`, expected one of `Any`, `AnyLabel`, `App`, `Window`, "
            "`Webview`, `WebviewWindow`");
  // The kind field is reported missing even when a label is present, so kind is checked first.
  EXPECT_EQ(target_from_json(json{{"label", "x"}}).error(), "missing field `kind`");
  EXPECT_EQ(target_from_json(json{{"kind", "Window"}}).error(), "missing field `label`");
  // A bare string is not an object and fails to decode.
  EXPECT_FALSE(target_from_json(json("Any")));
}

// Which listener targets an emit_to reaches.
TEST(EventTarget, MatchingTable) {
  // Listeners are indexed 0 to 6, and each row's receives array is read by these indices.
  const EventTarget listeners[] = {
      EventTarget::any(),
      EventTarget::app(),
      EventTarget::any_label("main"),
      EventTarget::window("main"),
      EventTarget::webview("main"),
      EventTarget::webview_window("main"),
      EventTarget::window("other"),
  };
  struct Row {
    EventTarget aimed;
    std::array<bool, 7> receives;  // in the order of `listeners`
  };
  // Any reaches every listener and App reaches only the App listener. AnyLabel("main") reaches
  // every listener labelled main, whatever its kind. A typed aim reaches listeners of the same
  // kind and label plus AnyLabel of that label. Any and App listeners are never reached by a typed
  // or labelled aim.
  const Row rows[] = {
      {EventTarget::any(), {true, true, true, true, true, true, true}},
      {EventTarget::app(), {false, true, false, false, false, false, false}},
      {EventTarget::any_label("main"), {false, false, true, true, true, true, false}},
      {EventTarget::window("main"), {false, false, true, true, false, false, false}},
      {EventTarget::webview("main"), {false, false, true, false, true, false, false}},
      {EventTarget::webview_window("main"), {false, false, true, false, false, true, false}},
      {EventTarget::window("other"), {false, false, false, false, false, false, true}},
  };
  // Every pair of aim and listener is checked, 49 in all. The aimed kind and the listener index
  // are named on failure.
  for (const Row& row : rows)
    for (std::size_t i = 0; i < std::size(listeners); ++i)
      EXPECT_EQ(target_receives(row.aimed, listeners[i]), row.receives[i])
          << kind_name(row.aimed.kind) << " -> listener " << i;
}

TEST(EventScripts, DeliveryScriptText) {
  // The script looks up a global dispatch function and calls it only if it exists. It passes the
  // event name in single quotes, the payload text inserted verbatim, and the ids as a bracketed
  // list with no spaces.
  EXPECT_EQ(
      delivery_script("shell://resize", R"({"width":1})", {3, 9}),
      "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn && "
      "fn({event: 'shell://resize', payload: {\"width\":1}}, [3,9]) })()");
}

// A hub whose page deliveries are recorded per web view.
struct HubFixture {
  // Each entry holds a web view label and the script sent to it, in delivery order.
  std::vector<std::pair<std::string, std::string>> delivered;
  // The hub's delivery callback captures this and appends to delivered, so each test reads exactly
  // what its emissions produced.
  EventHub hub{[this](const std::string& label, std::string script) {
    delivered.emplace_back(label, std::move(script));
  }};

  // Takes a fresh id from the hub and registers the listener under it, returning the id so tests
  // can compare it with delivered scripts. The web view defaults to main.
  std::uint32_t page_listener(const std::string& name, EventTarget target,
                              const std::string& webview = "main") {
    const std::uint32_t id = hub.next_event_id();
    hub.add_page_listener(name, webview, std::move(target), id);
    return id;
  }
  // The ids delivered to `webview` by the last emission, or "-" when it got no script.
  std::string ids_for(const std::string& webview) const {
    // Walks backward so the most recent script for that web view wins.
    for (auto it = delivered.rbegin(); it != delivered.rend(); ++it) {
      if (it->first != webview) continue;
      // rfind finds the `}` that closes the payload, and +3 lands on `[`. The substring runs
      // through the last `]`. For example, "...}, [3,9]) })()" yields "[3,9]".
      const auto start = it->second.rfind("}, [") + 3;
      return it->second.substr(start, it->second.rfind(']') - start + 1);
    }
    return "-";
  }
};

TEST(EventHub, EmitReachesEveryListenerOfTheNameOncePerWebview) {
  HubFixture f;
  const auto a = f.page_listener("x", EventTarget::any());
  const auto b = f.page_listener("x", EventTarget::app());
  const auto c = f.page_listener("x", EventTarget::window("other"), "other");
  f.page_listener("y", EventTarget::any());
  // Any and App listeners on main both hear a plain emit, and the listener on other gets its own
  // script. The y listener receives nothing.
  ASSERT_TRUE(f.hub.emit("x", json{{"k", 1}}));
  // There is one script per web view with a matching listener, not one per listener.
  ASSERT_EQ(f.delivered.size(), 2u);
  EXPECT_EQ(f.ids_for("main"), "[" + std::to_string(a) + "," + std::to_string(b) + "]");
  EXPECT_EQ(f.ids_for("other"), "[" + std::to_string(c) + "]");
  // The payload is serialised compactly into the script.
  EXPECT_NE(f.delivered[0].second.find("payload: {\"k\":1}"), std::string::npos);
}

TEST(EventHub, EmitToDeliversOnlyMatchingIdsAndSkipsEmptyWebviews) {
  HubFixture f;
  f.page_listener("x", EventTarget::any());
  const auto app = f.page_listener("x", EventTarget::app());
  f.page_listener("x", EventTarget::window("other"), "other");
  // emit_to(App) matches only the App listener, so the Any listener on main is skipped. The other
  // web view gets no script at all rather than an empty id list.
  ASSERT_TRUE(f.hub.emit_to(EventTarget::app(), "x", nullptr));
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(f.ids_for("main"), "[" + std::to_string(app) + "]");
  EXPECT_NE(f.delivered[0].second.find("payload: null"), std::string::npos);
}

// Window events for main reach only the Window and WebviewWindow listeners of that label, unlike
// emit_to(Window), which also reaches AnyLabel. With the drag flag set, the event instead reaches
// the AnyLabel and Webview listeners. Any listeners are reached in neither case.
TEST(EventHub, WindowEventsReachWindowListenersDragEventsEveryLabelBearer) {
  HubFixture f;
  f.page_listener("shell://resize", EventTarget::any());
  f.page_listener("shell://resize", EventTarget::any_label("main"));
  f.page_listener("shell://resize", EventTarget::webview("main"));
  const auto ww = f.page_listener("shell://resize", EventTarget::webview_window("main"));
  const auto w = f.page_listener("shell://resize", EventTarget::window("main"));
  f.hub.emit_window_event("main", "shell://resize", json{{"width", 1}, {"height", 2}}, false);
  EXPECT_EQ(f.ids_for("main"), "[" + std::to_string(ww) + "," + std::to_string(w) + "]");

  // Clears the record so ids_for sees only the drag emission. The resize listeners stay registered
  // but carry another name.
  f.delivered.clear();
  f.page_listener("shell://drag-drop", EventTarget::any());
  const auto al = f.page_listener("shell://drag-drop", EventTarget::any_label("main"));
  const auto wv = f.page_listener("shell://drag-drop", EventTarget::webview("main"));
  f.hub.emit_window_event("main", "shell://drag-drop", json{{"paths", json::array()}}, true);
  EXPECT_EQ(f.ids_for("main"), "[" + std::to_string(al) + "," + std::to_string(wv) + "]");
}

TEST(EventHub, CloseRequestListenerAndUnlisten) {
  HubFixture f;
  f.page_listener("shell://close-requested", EventTarget::any());
  f.page_listener("shell://close-requested", EventTarget::webview("main"));
  // Only a Window target with that label counts, so the Any and Webview listeners on main do not.
  EXPECT_FALSE(f.hub.has_window_page_listener("shell://close-requested", "main"));
  const auto id = f.page_listener("shell://close-requested", EventTarget::window("main"));
  EXPECT_TRUE(f.hub.has_window_page_listener("shell://close-requested", "main"));
  EXPECT_FALSE(f.hub.has_window_page_listener("shell://close-requested", "other"));
  // Removal takes both the name and the id, after which the lookup is false again.
  f.hub.remove_page_listener("shell://close-requested", id);
  EXPECT_FALSE(f.hub.has_window_page_listener("shell://close-requested", "main"));
}

// Native callbacks run synchronously inside emit, after the page script has been delivered, in
// registration order. A callback under another name is never called, and an App-targeted one still
// hears a plain emit.
TEST(EventHub, NativeListenersRunAfterPageDeliveryOnTheCallingThread) {
  HubFixture f;
  f.page_listener("deep-link://new-url", EventTarget::any());
  std::vector<std::string> seen;
  const auto id =
      f.hub.listen_native("deep-link://new-url", EventTarget::any(), [&](const Event& e) {
        EXPECT_EQ(f.delivered.size(), 1u);  // page first
        seen.push_back(e.payload[0].get<std::string>());
      });
  f.hub.listen_native("other", EventTarget::any(), [&](const Event&) { seen.push_back("wrong"); });
  const auto app_only = f.hub.listen_native("deep-link://new-url", EventTarget::app(),
                                            [&](const Event&) { seen.push_back("app"); });
  ASSERT_TRUE(f.hub.emit("deep-link://new-url", json{"pivlo://a"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"pivlo://a", "app"}));

  seen.clear();
  // Neither native target, Any or App, is reached by an aim at Window("main"), matching the table
  // above.
  ASSERT_TRUE(f.hub.emit_to(EventTarget::window("main"), "deep-link://new-url", json{"b"}));
  EXPECT_TRUE(seen.empty());
  f.hub.unlisten_native(id);
  f.hub.unlisten_native(app_only);
  // The page listener stays registered, but no native callback runs after both unlistens.
  ASSERT_TRUE(f.hub.emit("deep-link://new-url", json{"c"}));
  EXPECT_TRUE(seen.empty());
}

// Invalid names fail before any delivery for both emit and emit_to, even when a page listener
// exists under that exact name. Both errors carry the same constant text.
TEST(EventHub, RefusesInvalidNames) {
  HubFixture f;
  f.page_listener("a b", EventTarget::any());
  EXPECT_EQ(f.hub.emit("a b", nullptr).error(), std::string(kInvalidEventNameError));
  EXPECT_EQ(f.hub.emit_to(EventTarget::app(), "a'b", nullptr).error(),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_TRUE(f.delivered.empty());
}

// describe_window_event maps each platform window event to a name, a JSON payload and a drag flag.
// Focused splits into focus and blur, events without data carry null, and ThemeChanged carries a
// bare lowercase string. Only the four drag events set the flag, and that flag selects the
// delivery rule checked above.
TEST(WindowEvents, NamesAndPayloads) {
  namespace we = platform::window_event;
  struct Case {
    platform::WindowEvent event;
    std::string name;
    json payload;
    bool drag;
  };
  const Case cases[] = {
      {we::Resized{{800, 600}}, "shell://resize", {{"width", 800}, {"height", 600}}, false},
      {we::Moved{{-5, 7}}, "shell://move", {{"x", -5}, {"y", 7}}, false},
      {we::Focused{true}, "shell://focus", nullptr, false},
      {we::Focused{false}, "shell://blur", nullptr, false},
      {we::CloseRequested{}, "shell://close-requested", nullptr, false},
      {we::Destroyed{}, "shell://destroyed", nullptr, false},
      {we::ScaleFactorChanged{2.0, {1600, 1200}},
       "shell://scale-change",
       {{"scaleFactor", 2.0}, {"size", {{"width", 1600}, {"height", 1200}}}},
       false},
      {we::ThemeChanged{platform::Theme::Dark}, "shell://theme-changed", "dark", false},
      {we::ThemeChanged{platform::Theme::Light}, "shell://theme-changed", "light", false},
      {we::DragEnter{{"/tmp/a b"}, {3, 4}},
       "shell://drag-enter",
       {{"paths", {"/tmp/a b"}}, {"position", {{"x", 3}, {"y", 4}}}},
       true},
      {we::DragOver{{5, 6}}, "shell://drag-over", {{"position", {{"x", 5}, {"y", 6}}}}, true},
      {we::DragDrop{{"/x"}, {1, 2}},
       "shell://drag-drop",
       {{"paths", {"/x"}}, {"position", {{"x", 1}, {"y", 2}}}},
       true},
      {we::DragLeave{}, "shell://drag-leave", nullptr, true},
  };
  for (const Case& c : cases) {
    const WindowEventEmission e = describe_window_event(c.event);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.payload, c.payload) << c.name;
    EXPECT_EQ(e.drag, c.drag) << c.name;
  }
}

}  // namespace
}  // namespace pivlo::bridge
