// One path for every page call: key check, access check, plugin, one answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "access/access_decision.h"
#include "bridge/call.h"
#include "bridge/invoke_key.h"
#include "command/plugin.h"
#include "command/responder.h"

namespace pivlo::bridge {

// Asks the access check about one call.
using AccessGate =
    std::function<access::AccessDecision(std::string_view identifier, std::string_view window_label,
                                         std::string_view webview_label, const url::Url& origin)>;

// The gate used when no tables are given: only the channel-data fetch passes.
access::AccessDecision refuse_all_but_channel_fetch(std::string_view identifier,
                                                    std::string_view window_label,
                                                    std::string_view webview_label,
                                                    const url::Url& origin);

class Dispatcher {
 public:
  struct Environment {
    std::function<const command::Plugin*(std::string_view name)> find_plugin;
    // Runs a command on a worker thread, never on the main thread.
    std::function<void(std::function<void()>)> spawn;
    AccessGate gate;  // empty: refuse_all_but_channel_fetch
  };

  Dispatcher(InvokeKey key, Environment environment);

  const InvokeKey& key() const { return key_; }

  // Answers through `sink` exactly once, from any thread, except for a call with the wrong
  // invoke key: that one is dropped unanswered and the result is false.
  bool on_message(Call call, std::string window_label, std::string webview_label,
                  command::Responder::Sink sink) const;

 private:
  InvokeKey key_;
  Environment env_;
};

}  // namespace pivlo::bridge
