// The options object of `notify`, read from the page's JSON with the page's
// type rules: unknown keys are ignored, string keys and `schedule` take null
// as absent, every other key must have its own type whenever present.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pivlo::services {

struct ScheduleAt {
  std::string date;  // ISO 8601 date-time
  bool repeating = false;
  bool allow_while_idle = false;
};

struct ScheduleInterval {
  std::optional<std::int32_t> year, month, day, weekday, hour, minute, second;
  bool allow_while_idle = false;
};

enum class EveryKind { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleEvery {
  EveryKind interval = EveryKind::Day;
  std::uint8_t count = 0;
  bool allow_while_idle = false;
};

using Schedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct Attachment {
  std::string id;
  std::string url;  // an absolute URL, as given
};

struct NotificationOptions {
  std::optional<std::int32_t> id;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  // `extra` is checked to be an object but not kept: nothing here reads it.
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
};

// Reads `options`; the error is the detail text that follows the argument
// error's prefix ("invalid args `options` for command `notify`: ").
std::expected<NotificationOptions, std::string> decode_notification_options(
    const nlohmann::json& options);

}  // namespace pivlo::services
