// Channels as command arguments: "__CHANNEL__:<callback id>" from the page.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "command/host.h"
#include "command/invocation.h"

namespace pivlo::bridge {

// A channel whose messages go to `callback_id` in the web view `webview_label`; large messages
// wait in `queue` for the page to fetch them.
Channel open_channel(command::Host& host, std::shared_ptr<ChannelDataQueue> queue,
                     std::string webview_label, std::uint32_t callback_id);

// Decodes the named argument as a channel into the calling web view; the error is the
// page-visible argument-decoding text.
std::expected<Channel, std::string> channel_arg(command::Host& host,
                                                std::shared_ptr<ChannelDataQueue> queue,
                                                const command::Invocation& invocation,
                                                std::string_view key);

}  // namespace pivlo::bridge
