// A core-plugin host over the platform test double: the "main thread" is the
// test's own thread, and commands are called as the bridge would call them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/host.h"
#include "command/invocation.h"
#include "fake_platform.h"
#include "services/core/plugins.h"

namespace pivlo::services::core::test {

// The double with settable screens.
class ScreenBackend : public testing::FakeBackend {
 public:
  // Gives the host a MainThread token to hand to tasks, since the test thread stands in for the
  // main thread.
  static platform::MainThread main() { return main_thread_proof(); }
  // Answers whatever list the test put in `monitors_`.
  std::vector<platform::Monitor> available_monitors(platform::MainThread) const override {
    return monitors_;
  }
  std::optional<platform::Monitor> primary_monitor(platform::MainThread) const override {
    // The first monitor counts as primary; an empty list means there is none.
    if (monitors_.empty()) return std::nullopt;
    return monitors_.front();
  }
  std::optional<platform::Monitor> monitor_from_point(platform::MainThread, double x,
                                                      double y) const override {
    // Rectangles are half-open: the left and top edges are inside, the right and bottom edges
    // outside. With monitors at 0 and 1920 wide, x = 1920 falls on the second one.
    for (const auto& m : monitors_)
      if (x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y &&
          y < m.position.y + m.size.height)
        return m;
    return std::nullopt;
  }
  std::optional<platform::PhysicalPosition> cursor_position(platform::MainThread) const override {
    return cursor_;
  }

  std::vector<platform::Monitor> monitors_;
  // The default cursor is (12, 34). Tests reset it to make the query fail.
  std::optional<platform::PhysicalPosition> cursor_ = platform::PhysicalPosition{12, 34};
};

class TestHost final : public command::Host {
 public:
  // Every host starts with a `main` window, because `call` uses `main` as the caller by default.
  TestHost() { add_window("main", "pivlo"); }

  // 1400×900 is the size the window queries expect. The returned reference stays valid as more
  // windows are added, because each window is held by a unique_ptr.
  testing::FakeWindow& add_window(const std::string& label, const std::string& title) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.title = title;
    spec.width = 1400;
    spec.height = 900;
    windows_.push_back(std::make_unique<testing::FakeWindow>(spec, platform::WindowCallbacks{}));
    return *windows_.back();
  }
  // Main is always the first window added.
  testing::FakeWindow& main_window() { return *windows_.front(); }

  void post(std::function<void(platform::MainThread)> task) override {
    // Tasks run at once on the calling thread. After `loop_ended_` is set they are dropped without
    // running.
    if (!loop_ended_) task(ScreenBackend::main());
  }
  // Spawned work also runs inline, so any reply is in place before `call` returns.
  void spawn(std::function<void()> task) override { task(); }
  void exit(int code) override { exit_code_ = code; }
  // Returning false once the loop has ended is what makes commands answer "the event loop is not
  // running".
  bool run_on_main(std::function<void(platform::MainThread)> work) override {
    if (loop_ended_) return false;
    work(ScreenBackend::main());
    return true;
  }
  platform::Window* window(platform::MainThread, std::string_view label) override {
    // Linear search by label; a miss gives null, which the plugins report as "window not found".
    for (auto& w : windows_)
      if (w->label() == label) return w.get();
    return nullptr;
  }
  std::vector<std::string> window_labels(platform::MainThread) const override {
    std::vector<std::string> labels;
    // Labels come in the order the windows were added.
    for (auto& w : windows_) labels.push_back(w->label());
    return labels;
  }
  platform::Backend& backend() override { return backend_; }
  static AppInfo app_info() { return {"pivlo", "1.6.5", "io.pivlo.desktop"}; }

  ScreenBackend backend_;
  std::vector<std::unique_ptr<testing::FakeWindow>> windows_;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
};

// What a command answered: ok and the JSON text / error value, or raw bytes.
struct Reply {
  bool ok = false;
  nlohmann::json value;
  platform::Bytes bytes;
  bool answered = false;
};

// Calls `command` of `plugin` from the page of window `main`.
inline Reply call(const command::Plugin& plugin, const std::string& command,
                  command::Payload payload, const std::string& caller = "main") {
  // The reply is shared with the responder lambda, so the answer it writes is visible here after
  // the handler returns.
  auto reply = std::make_shared<Reply>();
  command::Invocation invocation{.plugin = plugin.name,
                                 .command = command,
                                 .identifier = "plugin:" + plugin.name + "|" + command,
                                 .payload = std::move(payload),
                                 .headers = {},
                                 .window_label = caller,
                                 .webview_label = caller,
                                 .origin = "http://localhost:5173/",
                                 .grants = nullptr,
                                 .responder = command::Responder([reply](command::Answer a) {
                                   reply->answered = true;
                                   reply->ok = a.ok;
                                   // Text bodies must be valid JSON, because they are parsed. Any
                                   // other body is taken as bytes.
                                   if (auto* text = std::get_if<std::string>(&a.body))
                                     reply->value = nlohmann::json::parse(*text);
                                   else
                                     reply->bytes = std::get<platform::Bytes>(a.body);
                                 })};
  auto it = plugin.commands.find(command);
  // An unknown command returns the default, unanswered Reply instead of failing.
  if (it == plugin.commands.end()) return *reply;
  // The handler gets the invocation by move. Because the host runs posted work inline, the answer
  // is normally written before the next line reads it.
  it->second(std::move(invocation));
  return *reply;
}

}  // namespace pivlo::services::core::test
