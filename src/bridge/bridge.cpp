/*
 * Bridge forwards every call to Impl, which connects pages to commands. IPC arrives as scheme
 * requests or as web view messages; both are parsed into a Call, shown to the optional observer
 * and passed to the Dispatcher. The Dispatcher's environment finds plugins, spawns tasks on the
 * host and asks the AccessAuthority. Answers go back as the scheme response or as a script
 * evaluated later on the main thread. Impl also owns the EventHub that window events go through,
 * the channel data queue that the channel plugin serves, and the counters read by traffic().
 */
#include "bridge/bridge.h"

#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "access/access_authority.h"
#include "access/command_identifier.h"
#include "bridge/channel.h"
#include "bridge/channel_arg.h"
#include "bridge/dispatcher.h"
#include "bridge/event_hub.h"
#include "bridge/event_plugin.h"
#include "bridge/ipc_message.h"
#include "bridge/ipc_request.h"
#include "bridge/json_text.h"
#include "bridge/log_budget.h"
#include "bridge/page_scripts.h"
#include "bridge/window_events.h"
#include "command/invocation.h"

namespace pivlo::bridge {
namespace {

// Requests with a wrong key are kept unanswered (a failed request would tell the page
// something); only the most recent ones, so a page cannot pile them up without bound.
constexpr std::size_t kMaxParkedRequests = 64;

}  // namespace

struct Bridge::Impl {
  // `events_` gets a callback that captures `this`; it is only stored here, and the dispatcher's
  // environment holds references to `host`, `plugins` and `access`, which must outlive the Impl.
  Impl(command::Host& host, const std::vector<command::Plugin>& plugins,
       const access::AccessAuthority& access, InvokeKey key)
      : host_(host),
        plugins_(plugins),
        queue_(std::make_shared<ChannelDataQueue>()),
        events_([this](const std::string& label, std::string script) {
          evaluate_later(label, std::move(script));
        }),
        dispatcher_(std::move(key), environment(host, plugins, access)) {}

  // Plugin scripts are collected in plugin order, and each plugin's scripts in their own order.
  std::vector<std::string> page_scripts(const std::string& window_label,
                                        const std::string& webview_label) const {
    PageScriptInputs inputs;
    inputs.invoke_key = dispatcher_.key().text();
    inputs.window_label = window_label;
    inputs.webview_label = webview_label;
    for (const command::Plugin& plugin : plugins_)
      for (const std::string& script : plugin.page_scripts) inputs.plugin_scripts.push_back(script);
    return render_page_scripts(inputs);
  }

  void handle_ipc_request(platform::MainThread main,
                          std::unique_ptr<platform::SchemeRequest> request) {
    ++traffic_.scheme_requests;
    // The body is taken out of the request; the fifth field tells whether the request came with a
    // webview label.
    IpcRequestOutcome outcome = parse_ipc_request(
        IpcRequest{request->method(), request->path(), request->headers(), request->take_body(),
                   !request->webview_label().empty(), request->body_error()});
    // An outcome that already carries a response is answered at once and never reaches the
    // observer or the dispatcher.
    if (auto* immediate = std::get_if<ImmediateResponse>(&outcome)) {
      request->respond(std::move(immediate->response));
      return;
    }
    // The one label serves as both window and webview label for the dispatcher.
    const std::string label = request->webview_label();
    if (observer_) observer_(main, label, std::get<Call>(outcome));
    // Shared so that the sink and `parked_` can both hold the request.
    std::shared_ptr<platform::SchemeRequest> shared(std::move(request));
    auto sink = [shared](command::Answer answer) {
      shared->respond(answer_response(std::move(answer)));
    };
    // A false return leaves the request unanswered; parking keeps a reference to it.
    if (!dispatcher_.on_message(std::move(std::get<Call>(outcome)), label, label,
                                std::move(sink))) {
      parked_.push_back(std::move(shared));
      // Past 64, the oldest parked request is released first.
      if (parked_.size() > kMaxParkedRequests) parked_.pop_front();
    }
  }

  void handle_ipc_message(platform::MainThread main, platform::WebView& webview,
                          std::string message) {
    ++traffic_.messages;
    std::expected<Call, std::string> call = parse_ipc_message(message);
    if (!call) {
      report_malformed(main, webview, call.error());
      return;
    }
    std::optional<url::Url> origin = url::parse(webview.current_uri(main));
    // A current URI that does not parse falls back to about:blank as the call's origin.
    call->origin = origin ? std::move(*origin) : *url::parse("about:blank");
    const std::string label = webview.label();
    if (observer_) observer_(main, label, *call);
    // The answer goes to the document that asked: after a reload (a crashed web process, a
    // navigation) the call died with its page.
    const std::uint64_t document = webview.document_generation(main);
    auto sink = [this, label, document, callback = call->callback,
                 error = call->error](command::Answer answer) {
      // `callback` and `error` are copied out of the call before it is moved into the dispatcher.
      evaluate_later(label, answer_script(callback, error, answer), document);
    };
    // Unlike scheme requests, nothing is parked when on_message refuses a message.
    dispatcher_.on_message(std::move(*call), label, label, std::move(sink));
  }

  bool on_window_event(platform::MainThread, const std::string& window_label,
                       const platform::WindowEvent& event) {
    WindowEventEmission emission = describe_window_event(event);
    bool page_decides = false;
    // Only a close request can return true, and only when a page listener for that event name
    // exists on this window.
    if (std::holds_alternative<platform::window_event::CloseRequested>(event))
      page_decides = events_.has_window_page_listener(emission.name, window_label);
    // Emitted for every event, whatever the return value.
    events_.emit_window_event(window_label, emission.name, emission.payload, emission.drag);
    return page_decides;
  }

  void on_window_created(platform::MainThread, const std::string& window_label) {
    // Both events carry the same payload, and their emit results are discarded.
    const nlohmann::json payload = {{"label", window_label}};
    (void)events_.emit("shell://window-created", payload);
    (void)events_.emit("shell://webview-created", payload);
  }

  command::Plugin make_channel_plugin() {
    command::Plugin plugin;
    plugin.name = access::kChannelPlugin;
    // The queue is captured by shared pointer, so the command keeps it alive on its own.
    plugin.commands.emplace(access::kChannelFetch, [queue = queue_](command::Invocation inv) {
      const std::string* header = find_header(inv.headers, "Shell-Channel-Id");
      // A missing or unparsable header rejects the call before the queue is read.
      const std::optional<std::uint32_t> id = header ? parse_u32(*header) : std::nullopt;
      if (!id) return inv.responder.reject(std::string("missing channel id header"));
      std::optional<ChannelPayload> payload = queue->take(*id);
      if (!payload) return inv.responder.reject(std::string("data not found"));
      // Text payloads resolve as JSON text, and the rest as bytes.
      if (auto* json = std::get_if<std::string>(&*payload))
        return inv.responder.resolve_json_text(std::move(*json));
      inv.responder.resolve_bytes(std::move(std::get<platform::Bytes>(*payload)));
    });
    return plugin;
  }

  // The lambdas capture references, so `plugins`, `host` and `access` must outlive the dispatcher;
  // a plugin is found by a linear scan, first match.
  static Dispatcher::Environment environment(command::Host& host,
                                             const std::vector<command::Plugin>& plugins,
                                             const access::AccessAuthority& access) {
    Dispatcher::Environment env;
    env.find_plugin = [&plugins](std::string_view name) -> const command::Plugin* {
      for (const command::Plugin& plugin : plugins)
        if (plugin.name == name) return &plugin;
      return nullptr;
    };
    env.spawn = [&host](std::function<void()> task) { host.spawn(std::move(task)); };
    env.gate = [&access](std::string_view identifier, std::string_view window_label,
                         std::string_view webview_label, const url::Url& origin) {
      return access.decide(identifier, window_label, webview_label, origin);
    };
    return env;
  }

  // The message handler serves every frame of the web view and cannot tell them apart: within
  // the console budget the parse error goes to the top page's console, with how many were
  // dropped before it; past it the message costs no more than having been read.
  void report_malformed(platform::MainThread main, platform::WebView& webview,
                        const std::string& error) {
    ++traffic_.malformed_messages;
    // Each web view label gets its own budget, created on first use.
    const LogBudget::Grant grant = malformed_budget_[webview.label()].take(LogBudget::Clock::now());
    if (!grant.log) {
      ++traffic_.malformed_dropped;
      return;
    }
    ++traffic_.malformed_logged;
    std::string script;
    // The count of dropped messages is logged before the current error.
    if (grant.dropped_before > 0) {
      script = console_error_script(std::to_string(grant.dropped_before) +
                                    " more malformed IPC messages were dropped") +
               ";";
    }
    script += console_error_script(error);
    webview.evaluate_script(main, script);
  }

  // Any thread: runs `script` in the web view `label` on the main thread; a web view that is
  // gone by then is skipped, and so is one whose document is no longer `document` (when given).
  void evaluate_later(const std::string& label, std::string script,
                      std::optional<std::uint64_t> document = std::nullopt) {
    // Posted from any thread; the window is looked up by label only when the task runs on the main
    // thread.
    host_.post([this, label, document, script = std::move(script)](platform::MainThread main) {
      platform::Window* window = host_.window(main, label);
      if (window == nullptr) return;
      // A reload in between changes the generation, so an answer for the old document is dropped.
      if (document && window->webview().document_generation(main) != *document) return;
      window->webview().evaluate_script(main, script);
    });
  }

  command::Host& host_;
  const std::vector<command::Plugin>& plugins_;  // the application's; grows only before its loop
  std::shared_ptr<ChannelDataQueue> queue_;
  EventHub events_;
  Dispatcher dispatcher_;
  std::deque<std::shared_ptr<platform::SchemeRequest>> parked_;     // main thread only
  std::map<std::string, LogBudget, std::less<>> malformed_budget_;  // per web view; main thread
  BridgeTraffic traffic_;                                           // main thread only
  CallObserver observer_;                                           // main thread only
};

std::expected<std::unique_ptr<Bridge>, std::string> Bridge::create(
    command::Host& host, const std::vector<command::Plugin>& plugins,
    const access::AccessAuthority& access) {
  // A key that cannot be generated fails the creation, and no Bridge is built.
  std::expected<InvokeKey, std::string> key = InvokeKey::generate();
  if (!key) return std::unexpected(std::move(key.error()));
  return std::unique_ptr<Bridge>(
      new Bridge(std::make_unique<Impl>(host, plugins, access, std::move(*key))));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bridge::~Bridge() = default;

std::vector<std::string> Bridge::page_scripts(const std::string& window_label,
                                              const std::string& webview_label) const {
  return impl_->page_scripts(window_label, webview_label);
}

void Bridge::handle_ipc_request(platform::MainThread main,
                                std::unique_ptr<platform::SchemeRequest> request) {
  impl_->handle_ipc_request(main, std::move(request));
}

void Bridge::handle_ipc_message(platform::MainThread main, platform::WebView& webview,
                                std::string message) {
  impl_->handle_ipc_message(main, webview, std::move(message));
}

bool Bridge::on_window_event(platform::MainThread main, const std::string& window_label,
                             const platform::WindowEvent& event) {
  return impl_->on_window_event(main, window_label, event);
}

void Bridge::on_window_created(platform::MainThread main, const std::string& window_label) {
  impl_->on_window_created(main, window_label);
}

BridgeTraffic Bridge::traffic(platform::MainThread) const {
  // A copy of the counters, with the number of waiting channel payloads read now.
  BridgeTraffic traffic = impl_->traffic_;
  traffic.channel_data_waiting = impl_->queue_->size();
  return traffic;
}

void Bridge::observe_calls(platform::MainThread, CallObserver observer) {
  // Replaces any earlier observer; an empty one turns observation off, because calls check it
  // before use.
  impl_->observer_ = std::move(observer);
}

EventHub& Bridge::events() { return impl_->events_; }

command::Plugin Bridge::make_channel_plugin() { return impl_->make_channel_plugin(); }

command::Plugin Bridge::make_event_plugin() {
  return bridge::make_event_plugin(impl_->host_, impl_->events_);
}

std::expected<Channel, std::string> Bridge::channel_arg(const command::Invocation& invocation,
                                                        std::string_view key) {
  return bridge::channel_arg(impl_->host_, impl_->queue_, invocation, key);
}

}  // namespace pivlo::bridge
