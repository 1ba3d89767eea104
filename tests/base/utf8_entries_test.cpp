// Every entry point that reads bytes from a page, a URL or the desktop sees the same text for
// the same bytes: the one repair of ill-formed UTF-8, run here against one table.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/script_literal.h"
#include "base/utf8.h"
#include "bridge/ipc_request.h"
#include "ill_formed_utf8.h"
#include "services/notification/delivery_request.h"
#include "services/single_instance/handoff.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace pivlo {
namespace {

using testing::ill_formed_utf8_cases;

std::optional<std::string> href_of(const std::string& input, const url::Url* base = nullptr) {
  auto parsed = url::parse(input, base);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

std::string percent_encode_every_byte(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

TEST(OneUtf8Repair, UrlParserReadsTheRepairedText) {
  const url::Url base = *url::parse("https://h/dir/page");
  for (const auto& c : ill_formed_utf8_cases()) {
    for (const std::string& input :
         {"https://h/" + c.bytes, "https://h/?" + c.bytes, "https://h/#" + c.bytes,
          "pivlo://cb/" + c.bytes, "pivlo:" + c.bytes, "https://" + c.bytes + ".example/"}) {
      EXPECT_EQ(href_of(input), href_of(utf8_lossy(input))) << c.what;
    }
    EXPECT_EQ(href_of(c.bytes, &base), href_of(c.repaired, &base)) << c.what;
    EXPECT_EQ(url::parse("https://h/" + c.bytes)->pathname(),
              "/" + url::percent_encode(c.repaired, url::EncodeSet::Path))
        << c.what;
    EXPECT_EQ(url::percent_encode(c.bytes, url::EncodeSet::Component),
              url::percent_encode(c.repaired, url::EncodeSet::Component))
        << c.what;
  }
}

TEST(OneUtf8Repair, UrlPatternAgreesWithTheUrlParser) {
  const auto any_path = *url::UrlPattern::create("https://h/*");
  for (const auto& c : ill_formed_utf8_cases()) {
    const std::string address = "https://h/" + c.bytes;
    const url::Url parsed = *url::parse(address);

    // Construction reads the same text from the bytes as from their repair.
    const auto pattern = url::UrlPattern::create(address);
    const auto from_repaired = url::UrlPattern::create("https://h/" + c.repaired);
    ASSERT_TRUE(pattern && from_repaired) << c.what;
    EXPECT_EQ(pattern->pathname(), from_repaired->pathname()) << c.what;

    // Testing the bytes and testing their parsed URL agree.
    EXPECT_TRUE(pattern->test(address)) << c.what;
    EXPECT_TRUE(pattern->test(parsed)) << c.what;
    url::UrlPatternInit init;
    init.protocol = "https";
    init.hostname = "h";
    init.pathname = "/" + c.bytes;
    EXPECT_TRUE(pattern->test(init)) << c.what;

    const auto result = any_path.exec(address);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->pathname.input, parsed.pathname()) << c.what;
  }
}

TEST(OneUtf8Repair, CommandIdentifiersAndScriptLiterals) {
  for (const auto& c : ill_formed_utf8_cases()) {
    EXPECT_EQ(bridge::decode_command_identifier("/" + c.bytes), c.repaired) << c.what;
    EXPECT_EQ(bridge::decode_command_identifier("/" + percent_encode_every_byte(c.bytes)),
              c.repaired)
        << c.what;
    EXPECT_EQ(script_string_literal(c.bytes), script_string_literal(c.repaired)) << c.what;
  }
}

TEST(OneUtf8Repair, DesktopNotificationText) {
  for (const auto& c : ill_formed_utf8_cases()) {
    EXPECT_EQ(services::desktop_text(c.bytes), c.repaired) << c.what;
    // A cut never splits a character or a replacement.
    for (std::size_t cap = 0; cap <= c.repaired.size(); ++cap) {
      const std::string cut = services::desktop_text(c.bytes, cap);
      EXPECT_LE(cut.size(), cap) << c.what;
      EXPECT_TRUE(c.repaired.starts_with(cut)) << c.what << " at " << cap;
      EXPECT_TRUE(is_valid_utf8(cut)) << c.what << " at " << cap;
    }
  }
}

// A launch repairs its arguments before handing them over, by the same rule; a message that is
// not UTF-8 all the same (an older launcher) is refused whole, the reason naming the same first
// ill-formed byte as the check everyone else uses.
TEST(OneUtf8Repair, LaunchArgumentsHandedOver) {
  namespace si = services::single_instance;
  for (const auto& c : ill_formed_utf8_cases()) {
    const auto handoff =
        si::decode_handoff(si::encode_handoff("/home/u", {"/usr/bin/pivlo", c.bytes}));
    ASSERT_TRUE(handoff) << c.what;
    EXPECT_EQ(handoff->arguments.at(1), c.repaired) << c.what;

    if (c.first_invalid == std::string::npos) continue;
    const std::string raw = std::string("/home/u\0\0/usr/bin/pivlo\0", 24) + c.bytes;
    const auto refused = si::decode_handoff(raw);
    ASSERT_FALSE(refused) << c.what;
    const std::size_t offset = raw.size() - c.bytes.size() + c.first_invalid;
    EXPECT_EQ(refused.error(), "invalid utf-8 sequence at byte " + std::to_string(offset))
        << c.what;
  }
}

}  // namespace
}  // namespace pivlo
