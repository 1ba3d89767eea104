/*
 * Checks the page's notification options JSON and decodes it into NotificationOptions, reporting
 * the first problem as text that names the member's dotted path. decode_notification_options reads
 * fields through small readers. Each one looks up a key, checks the type and writes into the
 * output, and most accept an absent key. Schedule, attachments and integers have their own readers
 * with range and format checks. Unknown keys are ignored, and each reader returns at its first
 * error, so later fields go unchecked once one fails.
 */
#include "services/notification/notification_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace pivlo::services {
namespace {

using nlohmann::json;

// Where in the options object a value sits, for the error text.
std::string member_path(std::string_view parent, std::string_view key) {
  // Top-level keys have no parent: ("", "id") gives "id", and ("schedule.at", "date") gives
  // "schedule.at.date".
  if (parent.empty()) return std::string(key);
  return std::string(parent) + "." + std::string(key);
}

// The float test must come before is_number, which is also true for floats, so 1.0 is reported as
// a fractional number.
std::string found(const json& value) {
  if (value.is_number_float()) return "a fractional number";
  if (value.is_number()) return "an integer";
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "a boolean";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

std::string type_error(std::string_view path, std::string_view expected, const json& value) {
  return "invalid type at `" + std::string(path) + "`: expected " + std::string(expected) +
         ", found " + found(value);
}

std::string missing_field(std::string_view path) {
  return "missing field `" + std::string(path) + "`";
}

using Result = std::expected<void, std::string>;

// Returns a null pointer only for an absent key. A present JSON null is returned as a value, so
// each caller decides whether null counts as absent.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A string key: absent and null leave `out` empty.
Result read_string(const json& object, std::string_view parent, std::string_view key,
                   std::optional<std::string>& out) {
  const json* value = member(object, key);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_string())
    return std::unexpected(type_error(member_path(parent, key), "a string", *value));
  out = value->get<std::string>();
  return {};
}

// Absence is a missing-field error, while a present null is a type error ("found null").
Result read_required_string(const json& object, std::string_view parent, std::string_view key,
                            std::string& out) {
  const json* value = member(object, key);
  if (value == nullptr) return std::unexpected(missing_field(member_path(parent, key)));
  if (!value->is_string())
    return std::unexpected(type_error(member_path(parent, key), "a string", *value));
  out = value->get<std::string>();
  return {};
}

// An absent key leaves `out` at its prior value. Unlike read_string, a null is a type error.
Result read_bool(const json& object, std::string_view parent, std::string_view key, bool& out) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_boolean())
    return std::unexpected(type_error(member_path(parent, key), "a boolean", *value));
  out = value->get<bool>();
  return {};
}

// An integer within [min, max]; a fractional number is a type error even when whole.
std::expected<std::int64_t, std::string> integer_in(const json& value, std::string_view path,
                                                    std::int64_t min, std::int64_t max) {
  // A fractional number fails here even when whole, so 3.0 is rejected where an integer is
  // expected.
  if (!value.is_number_integer()) return std::unexpected(type_error(path, "an integer", value));
  // The nlohmann parser stores non-negative integers as unsigned. This branch compares against max
  // without converting to int64 first, so e.g. count 300 gives "integer 300 at
  // `schedule.every.count` is out of range 0..255".
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max))
      return std::unexpected("integer " + std::to_string(n) + " at `" + std::string(path) +
                             "` is out of range " + std::to_string(min) + ".." +
                             std::to_string(max));
    return static_cast<std::int64_t>(n);
  }
  // Negative values land here; for example, -1 as count fails against min 0.
  const auto n = value.get<std::int64_t>();
  if (n < min || n > max)
    return std::unexpected("integer " + std::to_string(n) + " at `" + std::string(path) +
                           "` is out of range " + std::to_string(min) + ".." + std::to_string(max));
  return n;
}

// The bounds are the full int32 range, so 2147483648 is rejected as out of range rather than
// truncated.
Result read_i32(const json& object, std::string_view parent, std::string_view key,
                std::optional<std::int32_t>& out) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  auto n = integer_in(*value, member_path(parent, key), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max());
  if (!n) return std::unexpected(std::move(n.error()));
  out = static_cast<std::int32_t>(*n);
  return {};
}

// Errors name the element, so ["a", 2] under inboxLines fails at `inboxLines[1]`. Elements before
// the bad one have already been appended to `out`.
Result read_string_array(const json& object, std::string_view key, std::vector<std::string>& out) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_array()) return std::unexpected(type_error(key, "an array of strings", *value));
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    if (!item.is_string())
      return std::unexpected(
          type_error(std::string(key) + "[" + std::to_string(i) + "]", "a string", item));
    out.push_back(item.get<std::string>());
  }
  return {};
}

bool is_digits(std::string_view text, std::size_t from, std::size_t count) {
  // The span is bounds-checked first, so probing past the end of a short text returns false
  // instead of reading beyond it.
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The caller must have checked the span with is_digits. Every caller here passes a count of 2, so
// `n` stays below 100.
int number_at(std::string_view text, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// ISO 8601 extended date-time, as pages write it (Date.prototype.toISOString and
// RFC 3339): YYYY-MM-DDTHH:MM[:SS[.fraction]] followed by Z or an offset ±HH:MM.
bool is_iso8601_date_time(std::string_view text) {
  // The text must be at least 16 characters before indices 4 to 15 are read. The first is_digits
  // call checks its own span, so it can run before the size test.
  if (!is_digits(text, 0, 4) || text.size() < 16 || text[4] != '-' || !is_digits(text, 5, 2) ||
      text[7] != '-' || !is_digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
      !is_digits(text, 11, 2) || text[13] != ':' || !is_digits(text, 14, 2))
    return false;
  const int month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  const int hour = number_at(text, 11, 2), minute = number_at(text, 14, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return false;
  std::size_t i = 16;
  if (i < text.size() && text[i] == ':') {
    // A seconds value of 60 is accepted, which admits a leap second.
    if (!is_digits(text, i + 1, 2) || number_at(text, i + 1, 2) > 60) return false;
    i += 3;
    // A fraction may start with '.' or ',' and have any number of digits, but at least one:
    // "12:00:00.Z" fails.
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      std::size_t digits = 0;
      while (i + 1 + digits < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[i + 1 + digits])))
        ++digits;
      if (digits == 0) return false;
      i += 1 + digits;
    }
  }
  if (i == text.size()) return false;  // a time zone is required
  // Example: "2024-05-01T09:30Z" reaches here with i = 16 and passes.
  // "2024-05-01T09:30:15.250+02:00" reaches the offset at i = 23, and 23 + 6 equals its length.
  if ((text[i] == 'Z' || text[i] == 'z') && i + 1 == text.size()) return true;
  if ((text[i] == '+' || text[i] == '-') && i + 6 == text.size() && is_digits(text, i + 1, 2) &&
      text[i + 3] == ':' && is_digits(text, i + 4, 2))
    return number_at(text, i + 1, 2) <= 23 && number_at(text, i + 4, 2) <= 59;
  return false;
}

// Reads `schedule.at`: the date is required and must pass the ISO check, and the two booleans keep
// their defaults when absent.
std::expected<Schedule, std::string> read_at(const json& value) {
  if (!value.is_object()) return std::unexpected(type_error("schedule.at", "an object", value));
  ScheduleAt at;
  if (auto r = read_required_string(value, "schedule.at", "date", at.date); !r)
    return std::unexpected(r.error());
  if (!is_iso8601_date_time(at.date))
    return std::unexpected(std::string("invalid ISO 8601 date-time at `schedule.at.date`"));
  if (auto r = read_bool(value, "schedule.at", "repeating", at.repeating); !r)
    return std::unexpected(r.error());
  if (auto r = read_bool(value, "schedule.at", "allowWhileIdle", at.allow_while_idle); !r)
    return std::unexpected(r.error());
  return at;
}

std::expected<Schedule, std::string> read_interval(const json& value) {
  if (!value.is_object())
    return std::unexpected(type_error("schedule.interval", "an object", value));
  ScheduleInterval schedule;
  const json* interval = member(value, "interval");
  if (interval == nullptr) return std::unexpected(missing_field("schedule.interval.interval"));
  if (!interval->is_object())
    return std::unexpected(type_error("schedule.interval.interval", "an object", *interval));
  // Pointers into `schedule` let one loop read every unit with the same error path. Each unit is
  // optional but must fit int32 if present.
  const std::array<std::pair<const char*, std::optional<std::int32_t>*>, 7> units{{
      {"year", &schedule.year},
      {"month", &schedule.month},
      {"day", &schedule.day},
      {"weekday", &schedule.weekday},
      {"hour", &schedule.hour},
      {"minute", &schedule.minute},
      {"second", &schedule.second},
  }};
  for (const auto& [name, slot] : units)
    if (auto r = read_i32(*interval, "schedule.interval.interval", name, *slot); !r)
      return std::unexpected(r.error());
  if (auto r = read_bool(value, "schedule.interval", "allowWhileIdle", schedule.allow_while_idle);
      !r)
    return std::unexpected(r.error());
  return schedule;
}

// Matches the unit case-insensitively, so "TwoWeeks" and "twoweeks" both map to TwoWeeks. Any
// other word gives nullopt.
std::optional<EveryKind> every_kind(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::pair<std::string_view, EveryKind>, 8> kinds{{
      {"year", EveryKind::Year},
      {"month", EveryKind::Month},
      {"twoweeks", EveryKind::TwoWeeks},
      {"week", EveryKind::Week},
      {"day", EveryKind::Day},
      {"hour", EveryKind::Hour},
      {"minute", EveryKind::Minute},
      {"second", EveryKind::Second},
  }};
  for (const auto& [name, kind] : kinds)
    if (lowered == name) return kind;
  return std::nullopt;
}

std::expected<Schedule, std::string> read_every(const json& value) {
  if (!value.is_object()) return std::unexpected(type_error("schedule.every", "an object", value));
  ScheduleEvery every;
  std::string unit;
  if (auto r = read_required_string(value, "schedule.every", "interval", unit); !r)
    return std::unexpected(r.error());
  auto kind = every_kind(unit);
  if (!kind) return std::unexpected("unknown every kind '" + unit + "'");
  every.interval = *kind;
  const json* count = member(value, "count");
  if (count == nullptr) return std::unexpected(missing_field("schedule.every.count"));
  // Count is required and bounded to 0..255, so the narrowing cast to uint8 below cannot wrap.
  auto n = integer_in(*count, "schedule.every.count", 0, 255);
  if (!n) return std::unexpected(std::move(n.error()));
  every.count = static_cast<std::uint8_t>(*n);
  if (auto r = read_bool(value, "schedule.every", "allowWhileIdle", every.allow_while_idle); !r)
    return std::unexpected(r.error());
  return every;
}

Result read_schedule(const json& options, std::optional<Schedule>& out) {
  const json* value = member(options, "schedule");
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_object()) return std::unexpected(type_error("schedule", "an object", *value));
  // A schedule must name exactly one variant, so both {} and an object holding `at` and `every`
  // are rejected here.
  if (value->size() != 1)
    return std::unexpected(std::string(
        "invalid value at `schedule`: expected exactly one of `at`, `interval`, `every`"));
  // With exactly one member, begin() is that member, and its key selects the reader.
  const auto only = value->begin();
  const std::string& kind = only.key();
  const json& body = only.value();
  std::expected<Schedule, std::string> schedule =
      kind == "at"         ? read_at(body)
      : kind == "interval" ? read_interval(body)
      : kind == "every"    ? read_every(body)
                           : std::unexpected("unknown variant `" + kind +
                                             "` at `schedule`, expected one of `at`, `interval`, "
                                                "`every`");
  if (!schedule) return std::unexpected(std::move(schedule.error()));
  out = std::move(*schedule);
  return {};
}

// Each item needs string `id` and `url`. A url that url::parse rejects fails with the item's path,
// e.g. `attachments[0].url`.
Result read_attachments(const json& options, std::vector<Attachment>& out) {
  const json* value = member(options, "attachments");
  if (value == nullptr) return {};
  if (!value->is_array()) return std::unexpected(type_error("attachments", "an array", *value));
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    const std::string path = "attachments[" + std::to_string(i) + "]";
    if (!item.is_object()) return std::unexpected(type_error(path, "an object", item));
    Attachment attachment;
    if (auto r = read_required_string(item, path, "id", attachment.id); !r)
      return std::unexpected(r.error());
    if (auto r = read_required_string(item, path, "url", attachment.url); !r)
      return std::unexpected(r.error());
    if (!url::parse(attachment.url))
      return std::unexpected("invalid URL at `" + path + ".url`: not an absolute URL");
    out.push_back(std::move(attachment));
  }
  return {};
}

}  // namespace

std::expected<NotificationOptions, std::string> decode_notification_options(const json& options) {
  if (!options.is_object()) return std::unexpected(type_error("options", "an object", options));
  NotificationOptions out;
  // Table-driven reads of the optional string fields; an absent or null key leaves a field unset.
  const std::array<std::pair<const char*, std::optional<std::string>*>, 11> strings{{
      {"channelId", &out.channel_id},
      {"title", &out.title},
      {"body", &out.body},
      {"largeBody", &out.large_body},
      {"summary", &out.summary},
      {"actionTypeId", &out.action_type_id},
      {"group", &out.group},
      {"sound", &out.sound},
      {"icon", &out.icon},
      {"largeIcon", &out.large_icon},
      {"iconColor", &out.icon_color},
  }};
  // Booleans keep whatever NotificationOptions initialises them to when absent.
  const std::array<std::pair<const char*, bool*>, 4> booleans{{
      {"groupSummary", &out.group_summary},
      {"ongoing", &out.ongoing},
      {"autoCancel", &out.auto_cancel},
      {"silent", &out.silent},
  }};

  // The order is id, the strings in table order, booleans, schedule, inboxLines, attachments, then
  // extra. The first failure in that order is the one reported.
  if (auto r = read_i32(options, "", "id", out.id); !r) return std::unexpected(r.error());
  for (const auto& [key, slot] : strings)
    if (auto r = read_string(options, "", key, *slot); !r) return std::unexpected(r.error());
  for (const auto& [key, slot] : booleans)
    if (auto r = read_bool(options, "", key, *slot); !r) return std::unexpected(r.error());
  if (auto r = read_schedule(options, out.schedule); !r) return std::unexpected(r.error());
  if (auto r = read_string_array(options, "inboxLines", out.inbox_lines); !r)
    return std::unexpected(r.error());
  if (auto r = read_attachments(options, out.attachments); !r) return std::unexpected(r.error());
  // `extra` is only type-checked, never stored. Absent is accepted, but null is rejected as not an
  // object.
  if (const json* extra = member(options, "extra"); extra != nullptr && !extra->is_object())
    return std::unexpected(type_error("extra", "an object", *extra));
  return out;
}

}  // namespace pivlo::services
