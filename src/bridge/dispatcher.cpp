/*
 * Carries each parsed page call through the invoke-key check, the access gate, plugin lookup and
 * command lookup. It then hands the command to a worker, together with a responder that answers
 * the page. Every refusal after the key check is answered through the same responder. The gate
 * used by default admits only the channel-data fetch.
 */
#include "bridge/dispatcher.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "access/command_identifier.h"
#include "command/invocation.h"

namespace pivlo::bridge {

// Only the fetch identifier is admitted, split into plugin and command and given no grants; the
// window, web view and origin are ignored.
access::AccessDecision refuse_all_but_channel_fetch(std::string_view identifier, std::string_view,
                                                    std::string_view, const url::Url&) {
  if (identifier == access::kChannelFetchCommand) {
    const auto split = access::split_plugin_command(identifier);
    return access::Admitted{std::string(split->plugin), std::string(split->command), {}};
  }
  return access::Refused{access::not_allowed_message(identifier)};
}

Dispatcher::Dispatcher(InvokeKey key, Environment environment)
    : key_(std::move(key)), env_(std::move(environment)) {
  // Filling an empty gate here lets on_message call env_.gate without checking it.
  if (!env_.gate) env_.gate = refuse_all_but_channel_fetch;
}

bool Dispatcher::on_message(Call call, std::string window_label, std::string webview_label,
                            command::Responder::Sink sink) const {
  // A key mismatch returns false without using the sink, so the page gets no answer; only a line
  // on stderr records it.
  if (!key_.matches(call.invoke_key)) {
    std::fputs("pivlo: dropped a page call whose invoke key did not match\n", stderr);
    return false;
  }
  command::Responder responder(std::move(sink));

  access::AccessDecision decision =
      env_.gate(call.identifier, window_label, webview_label, call.origin);
  if (auto* refused = std::get_if<access::Refused>(&decision)) {
    responder.reject(refused->message);
    return true;
  }
  auto& admitted = std::get<access::Admitted>(decision);
  // An admitted decision without a plugin name is an application command, and it is answered as
  // not found.
  if (!admitted.plugin) {
    // This program registers no application commands.
    responder.reject("Command " + call.identifier + " not found");
    return true;
  }
  // If find_plugin is unset, every plugin counts as missing.
  const command::Plugin* plugin = env_.find_plugin ? env_.find_plugin(*admitted.plugin) : nullptr;
  if (plugin == nullptr) {
    responder.reject("plugin " + *admitted.plugin + " not found");
    return true;
  }
  const auto command = plugin->commands.find(admitted.command);
  // A command entry whose handler is empty also counts as missing.
  if (command == plugin->commands.end() || !command->second) {
    responder.reject("Command " + admitted.command + " not found");
    return true;
  }

  // The invocation gets a responder copy-constructed from the local one, and the task then takes
  // the local itself, so the catch blocks still have a responder after the invocation has been
  // moved into the handler.
  command::Invocation invocation{
      .plugin = *admitted.plugin,
      .command = admitted.command,
      .identifier = std::move(call.identifier),
      .payload = std::move(call.body),
      .headers = std::move(call.headers),
      .window_label = std::move(window_label),
      .webview_label = std::move(webview_label),
      .origin = call.origin.href(),
      .grants = admitted.grants.shared(),
      .responder = responder,
  };
  // The handler is captured by value, so the task does not read the plugin's command map while it
  // runs.
  auto task = [handler = command->second, invocation = std::move(invocation),
               responder = std::move(responder)]() mutable {
    // Nothing a command throws may take the process down or leave the call unanswered.
    try {
      handler(std::move(invocation));
    } catch (const std::exception& e) {
      responder.reject(std::string(e.what()));
    } catch (...) {
      responder.reject(std::string("command failed"));
    }
  };
  // true only means the call was answered or handed on; the command's own answer arrives later
  // from the worker.
  env_.spawn(std::move(task));
  return true;
}

}  // namespace pivlo::bridge
