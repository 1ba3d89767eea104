// Reading `notify` options with the page's type rules, and the delivery request made from them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "services/notification/delivery_request.h"
#include "services/notification/notification_options.h"
#include "services/notification/uuid.h"

namespace pivlo::services {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so every caller passes well-formed JSON and only the
// option rules are under test.
std::expected<NotificationOptions, std::string> decode(const std::string& text) {
  return decode_notification_options(json::parse(text));
}

// Every key with a value of a type it refuses; each must reject the whole call.
TEST(NotificationOptions, WrongTypeForAnyKeyRejectsTheCall) {
  // Null is not listed for string keys because null means absent for them. For bool keys null is
  // refused, and so is the string "true".
  const json wrong_for_string = {1, true, json::array(), json::object()};
  const json wrong_for_bool = {nullptr, 1, "true", json::array(), json::object()};
  const std::vector<std::string> string_keys = {
      "channelId", "title", "body", "largeBody", "summary",  "actionTypeId",
      "group",     "sound", "icon", "largeIcon", "iconColor"};
  const std::vector<std::string> bool_keys = {"groupSummary", "ongoing", "autoCancel", "silent"};

  std::vector<json> cases;
  for (const auto& key : string_keys)
    for (const auto& value : wrong_for_string) cases.push_back({{key, value}});
  for (const auto& key : bool_keys)
    for (const auto& value : wrong_for_bool) cases.push_back({{key, value}});
  // `id` must be a JSON integer within int32. 2147483648 is 2^31 and -2147483649 is -2^31-1, each
  // one past a bound. 1.5 and 1.0 are refused alike, as are strings, bools, null and arrays.
  for (const json& value : {json(nullptr), json("1"), json(1.5), json(1.0), json(true),
                            json(2147483648LL), json(-2147483649LL), json(json::array())})
    cases.push_back({{"id", value}});
  // json({1}) is an array holding a number, so `inboxLines` must be an array of strings and
  // nothing else.
  for (const json& value : {json(nullptr), json("a"), json({1}), json(json::object())})
    cases.push_back({{"inboxLines", value}});
  for (const json& value : {json(nullptr), json("a"), json(json::array()), json(3)})
    cases.push_back({{"extra", value}});
  // json({"x"}) is an array holding a string. `attachments` must be an array of objects, so that
  // case fails while json(json::object()) fails for not being an array.
  for (const json& value : {json(nullptr), json(json::object()), json({1}), json({"x"})})
    cases.push_back({{"attachments", value}});
  // Null is absent from these cases because a null schedule is accepted as no schedule.
  for (const json& value : {json(1), json("at"), json(json::array()), json(true)})
    cases.push_back({{"schedule", value}});

  // Each case must fail with a non-empty message. SCOPED_TRACE prints the offending options when
  // an assertion trips.
  for (const json& options : cases) {
    SCOPED_TRACE(options.dump());
    auto result = decode_notification_options(options);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
  }
}

// The top level must be an object; null, a string, a number and an array are all refused.
TEST(NotificationOptions, OptionsThatAreNotAnObjectAreRefused) {
  for (const json& options : {json(nullptr), json("x"), json(1), json(json::array())}) {
    EXPECT_FALSE(decode_notification_options(options).has_value()) << options.dump();
  }
}

// All six keys are given as null and the decode must still succeed. Only four of the resulting
// fields are checked for absence.
TEST(NotificationOptions, NullMeansAbsentForStringKeysAndSchedule) {
  auto options = decode(R"({"title": null, "body": null, "sound": null, "channelId": null,
                            "icon": null, "schedule": null})");
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_FALSE(options->title);
  EXPECT_FALSE(options->body);
  EXPECT_FALSE(options->sound);
  EXPECT_FALSE(options->schedule);
}

// -2147483648 shows the lower bound of `id` is inclusive. "somethingElse" and the attachment's
// "other" key are ignored rather than refused.
TEST(NotificationOptions, FullObjectIsReadAndUnknownKeysIgnored) {
  auto options = decode(R"({
    "id": -2147483648, "channelId": "c", "title": "T", "body": "B", "largeBody": "L",
    "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true, "sound": "bell",
    "inboxLines": ["one", "two"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
    "attachments": [{"id": "a1", "url": "https://example.com/a.png", "other": 1}],
    "extra": {"k": [1, {"x": null}]}, "ongoing": true, "autoCancel": true, "silent": true,
    "somethingElse": {"ignored": true}})");
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(options->id, -2147483648);
  EXPECT_EQ(options->title, "T");
  EXPECT_EQ(options->body, "B");
  EXPECT_EQ(options->sound, "bell");
  EXPECT_TRUE(options->group_summary && options->ongoing && options->auto_cancel &&
              options->silent);
  EXPECT_EQ(options->inbox_lines, (std::vector<std::string>{"one", "two"}));
  ASSERT_EQ(options->attachments.size(), 1u);
  EXPECT_EQ(options->attachments[0].url, "https://example.com/a.png");
}

// 2147483647 (2^31-1) is accepted and 2147483648 is not, so the upper bound is inclusive. A
// refused `id` is named in backticks in the error.
TEST(NotificationOptions, IdMustBeAWhole32BitInteger) {
  EXPECT_EQ(decode(R"({"id": 2147483647})")->id, 2147483647);
  EXPECT_FALSE(decode(R"({"id": 2147483648})").has_value());
  // A fraction is a type error even when it is whole.
  auto fraction = decode(R"({"id": 7.0})");
  ASSERT_FALSE(fraction.has_value());
  EXPECT_NE(fraction.error().find("`id`"), std::string::npos) << fraction.error();
}

// A schedule must hold exactly one known form. With "at", the date needs a zone (Z or an offset),
// seconds may be omitted, and fields must be in range (month 13 fails). With "interval", the
// fields must be integers. With "every", the kind matches in any letter case and count must be an
// integer from 0 to 255. An empty object, two forms at once, or an unknown form are all refused.
TEST(NotificationOptions, ScheduleForms) {
  struct Case {
    const char* schedule;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"at": {"date": "2030-01-02T03:04:05.678Z"}})", true},
      {R"({"at": {"date": "2030-01-02T03:04:05+02:00", "repeating": true, "allowWhileIdle": false}})",
       true},
      {R"({"at": {"date": "2030-01-02T03:04Z"}})", true},
      {R"({"at": {"date": "tomorrow"}})", false},
      {R"({"at": {"date": "2030-13-02T03:04:05Z"}})", false},
      {R"({"at": {"date": "2030-01-02T03:04:05"}})", false},
      {R"({"at": {}})", false},
      {R"({"at": {"date": null}})", false},
      {R"({"at": {"date": "2030-01-02T03:04:05Z", "repeating": "yes"}})", false},
      {R"({"interval": {"interval": {"hour": 1, "minute": 30}}})", true},
      {R"({"interval": {"interval": {}, "allowWhileIdle": true}})", true},
      {R"({"interval": {"interval": {"hour": 1.5}}})", false},
      {R"({"interval": {"interval": {"day": "1"}}})", false},
      {R"({"interval": {}})", false},
      {R"({"every": {"interval": "Day", "count": 3}})", true},
      {R"({"every": {"interval": "TWOWEEKS", "count": 0}})", true},
      {R"({"every": {"interval": "second", "count": 255}})", true},
      {R"({"every": {"interval": "second", "count": 256}})", false},
      {R"({"every": {"interval": "second", "count": -1}})", false},
      {R"({"every": {"interval": "second", "count": 1.0}})", false},
      {R"({"every": {"interval": "second"}})", false},
      {R"({"every": {"interval": 5, "count": 1}})", false},
      {R"({})", false},
      {R"({"at": {"date": "2030-01-02T03:04:05Z"}, "every": {"interval": "day", "count": 1}})",
       false},
      {R"({"daily": {}})", false},
  };
  // Each fragment is wrapped as the value of "schedule". On a mismatch the message shows the
  // decoder's error text.
  for (const Case& c : cases) {
    auto options = decode(std::string(R"({"schedule": )") + c.schedule + "}");
    EXPECT_EQ(options.has_value(), c.accepted)
        << c.schedule << " -> " << (options ? "accepted" : options.error());
  }
  // A decoded schedule is a variant; "Minute" in mixed case must land in the ScheduleEvery
  // alternative as EveryKind::Minute.
  auto every = decode(R"({"schedule": {"every": {"interval": "Minute", "count": 9}}})");
  ASSERT_TRUE(every.has_value());
  const auto& e = std::get<ScheduleEvery>(*every->schedule);
  EXPECT_EQ(e.interval, EveryKind::Minute);
  EXPECT_EQ(e.count, 9);
}

// The error quotes the kind exactly as the page wrote it, not lower-cased.
TEST(NotificationOptions, UnknownEveryKindNamesTheGivenText) {
  auto options = decode(R"({"schedule": {"every": {"interval": "Fortnight", "count": 1}}})");
  ASSERT_FALSE(options.has_value());
  EXPECT_EQ(options.error(), "unknown every kind 'Fortnight'");
}

TEST(NotificationOptions, AttachmentsNeedIdAndAnAbsoluteUrl) {
  struct Case {
    const char* attachments;
    bool accepted;
  };
  const Case cases[] = {
      {R"([])", true},
      {R"([{"id": "a", "url": "file:///tmp/x.png"}, {"id": "b", "url": "data:,x"}])", true},
      {R"([{"id": "a", "url": "/relative/x.png"}])", false},
      {R"([{"id": "a", "url": "http://"}])", false},
      {R"([{"id": "a", "url": ""}])", false},
      {R"([{"id": "a"}])", false},
      {R"([{"url": "https://x.example/"}])", false},
      {R"([{"id": 1, "url": "https://x.example/"}])", false},
      {R"([{"id": "a", "url": null}])", false},
      {R"(["https://x.example/"])", false},
  };
  for (const Case& c : cases) {
    auto options = decode(std::string(R"({"attachments": )") + c.attachments + "}");
    EXPECT_EQ(options.has_value(), c.accepted)
        << c.attachments << " -> " << (options ? "accepted" : options.error());
  }
}

// The decoder keeps 8 MiB strings whole; shortening happens only when a delivery request is built,
// as CutsLongTextAtACharacterBoundary shows.
TEST(NotificationOptions, HugeStringsAreKept) {
  const std::string big(8 * 1024 * 1024, 'x');
  auto options = decode_notification_options(json{{"title", big}, {"body", big}});
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->title->size(), big.size());
}

// As DefaultsComeFromTheApplication shows, the first field becomes the default title, the second
// becomes app_identifier and the third becomes app_name.
const NotificationIdentity kIdentity{"pivlo", "io.pivlo.desktop", "Pivlo"};

// A missing title falls back to the identity's first field. An empty identity gives an empty
// title, and an explicit empty title is kept rather than replaced.
TEST(DeliveryRequest, DefaultsComeFromTheApplication) {
  auto request = make_delivery_request(*decode("{}"), kIdentity);
  EXPECT_EQ(request.title, "pivlo");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.sound_name);
  EXPECT_EQ(request.app_identifier, "io.pivlo.desktop");
  EXPECT_EQ(request.app_name, "Pivlo");

  auto empty_product = make_delivery_request(*decode("{}"), NotificationIdentity{});
  EXPECT_EQ(empty_product.title, "");
  auto empty_title = make_delivery_request(*decode(R"({"title": ""})"), kIdentity);
  EXPECT_EQ(empty_title.title, "");
}

// Null and "" both mean no sound. The platform's default-sound name maps to "message-new-instant",
// and any other name passes through unchanged.
TEST(DeliveryRequest, SoundNames) {
  struct Case {
    const char* options;
    std::optional<std::string> sound;
  };
  const Case cases[] = {
      {R"({})", std::nullopt},
      {R"({"sound": null})", std::nullopt},
      {R"({"sound": ""})", std::nullopt},
      {R"({"sound": "NSUserNotificationDefaultSoundName"})", "message-new-instant"},
      {R"({"sound": "bell"})", "bell"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(make_delivery_request(*decode(c.options), kIdentity).sound_name, c.sound)
        << c.options;
}

// The title is 17 bytes: "ok " (3), é (2), " bad " (5), FF C0 AF (3) and " end" (4). None of the
// last three bytes can start a valid sequence, so each becomes its own U+FFFD. The explicit length
// 6 keeps the body's NUL, which is replaced too.
TEST(DeliveryRequest, TextIsMadeValidForTheBus) {
  NotificationOptions options;
  options.title = std::string("ok \xC3\xA9 bad \xFF\xC0\xAF end", 17);
  options.body = std::string("nul\0in", 6);
  auto request = make_delivery_request(options, kIdentity);
  EXPECT_EQ(request.title, "ok \xC3\xA9 bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(request.body, "nul\xEF\xBF\xBDin");
}

// Replacement follows maximal ill-formed subparts. ED A0, E0 80 and F4 90 are never valid pairs,
// so every byte of those cases gets its own U+FFFD. The truncated but well-begun E2 82 yields a
// single replacement.
TEST(DesktopText, KeepsValidAndReplacesInvalidSequences) {
  struct Case {
    std::string in, out;
  };
  // U+FFFD, the replacement character, encoded in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x94\x94 bell", "\xF0\x9F\x94\x94 bell"},
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xE0\x80\xAF", r + r + r},          // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"trail\xE2\x82", "trail" + r},       // cut short: one maximal ill-formed subpart
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_text(c.in), c.out);
}

// The limit counts bytes, and a cut never splits a character. "ab" plus the four-byte bell is 6
// bytes, so a limit of 5 drops the whole bell. For "ab\xFF", the replacement makes 5 bytes, over
// the limit of 4, so it is dropped.
TEST(DesktopText, CutsLongTextAtACharacterBoundary) {
  const std::string bell = "\xF0\x9F\x94\x94";  // four bytes
  EXPECT_EQ(desktop_text("abcdef", 4), "abcd");
  EXPECT_EQ(desktop_text("ab" + bell, 5), "ab");
  EXPECT_EQ(desktop_text("ab" + bell, 6), "ab" + bell);
  EXPECT_EQ(desktop_text("ab\xFF", 4), "ab");  // the replacement takes three bytes
  NotificationOptions options;
  options.title = std::string(kMaxDesktopText + 10, 't');
  // 100 << 20 is 100 MiB, far past kMaxDesktopText. Both the title and the body must come out at
  // exactly that size.
  options.body = std::string(100 << 20, 'b');
  const auto request = make_delivery_request(options, kIdentity);
  EXPECT_EQ(request.title.size(), kMaxDesktopText);
  EXPECT_EQ(request.body.size(), kMaxDesktopText);
}

// The pattern requires upper-case hex, version nibble 4, and a variant nibble of 8 to B. A
// thousand draws must all be distinct.
TEST(Uuid, VersionFourUpperCaseAndFresh) {
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = random_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // With every input byte 0xFF, the output shows that the formatter forces the version nibble to 4
  // and the top variant bits to 10. That turns FF into BF, giving "4FFF" and "BFFF".
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(format_uuid_v4(ones), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
  // Each request made from identical options gets a fresh identifier.
  EXPECT_NE(make_delivery_request({}, kIdentity).identifier,
            make_delivery_request({}, kIdentity).identifier);
}

}  // namespace
}  // namespace pivlo::services
