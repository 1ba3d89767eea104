// Channels as command arguments: "__CHANNEL__:<callback id>" from the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/channel.h"

namespace pivlo::shell {
class App;
struct Invocation;
}  // namespace pivlo::shell

namespace pivlo::bridge {

// A channel whose messages go to `callback_id` in the web view `webview_label`.
Channel open_channel(shell::App& app, std::string webview_label, std::uint32_t callback_id);

// Decodes the named argument as a channel into the calling web view; the error is the
// page-visible argument-decoding text.
std::expected<Channel, std::string> channel_arg(const shell::Invocation& invocation,
                                                std::string_view key);

}  // namespace pivlo::bridge
