/*
 * Tests parse_ipc_request, which turns a scheme request into either a Call or an
 * ImmediateResponse, and answer_response, which turns a command answer into a response.
 * RequestFixture holds a valid POST. Each case alters one part through set, and parse then builds
 * the IpcRequest from the fixture's fields. Every immediate response and answer carries the same
 * two CORS headers. Failures come back as 500 text, decided by the first check that fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "bridge/ipc_request.h"

namespace pivlo::bridge {
namespace {

using platform::Bytes;
using platform::Headers;

// A valid POST; cases change one part of it.
struct RequestFixture {
  std::string method = "POST";
  // The path is percent-encoded and is decoded to the command identifier.
  std::string path = "/plugin%3Aevent%7Clisten";
  Headers headers = {{"Content-Type", "application/json"},
                     {"Shell-Invoke-Key", "key-0123456789abcdef"},
                     {"Origin", "http://127.0.0.1:8080"},
                     {"Shell-Callback", "12"},
                     {"Shell-Error", "13"}};
  std::string body = R"({"a":1})";
  // Setting alive to false fails parsing with the web view error. When body_error is set, the call
  // fails with that text.
  bool alive = true;
  std::optional<std::string> body_error;

  // Removes every header of exactly that name, then appends the value. Passing nullopt only
  // removes the header.
  void set(const std::string& name, std::optional<std::string> value) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
    if (value) headers.emplace_back(name, *value);
  }
  IpcRequestOutcome parse() const {
    // The bytes are rebuilt from body on each call, so a test may change body between parses.
    const Bytes bytes(body.begin(), body.end());
    return parse_ipc_request(IpcRequest{method, path, headers, bytes, alive, body_error});
  }
};

std::string header(const platform::SchemeResponse& r, std::string_view name) {
  // Missing headers read as `<absent>`, so comparisons fail with a readable value.
  const std::string* value = find_header(r.headers, name);
  return value ? *value : "<absent>";
}

std::string body_text(const platform::SchemeResponse& r) {
  return std::string(r.body.begin(), r.body.end());
}

void expect_cors(const platform::SchemeResponse& r) {
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "Shell-Response");
}

TEST(IpcRequest, ParsesAValidPost) {
  RequestFixture f;
  f.path = "/plugin%3Anotification%7Cnotify";
  // A leading plus is accepted, while `-1` is refused below.
  f.set("Shell-Callback", "+7");
  auto outcome = f.parse();
  ASSERT_TRUE(std::holds_alternative<Call>(outcome));
  const Call& call = std::get<Call>(outcome);
  EXPECT_EQ(call.identifier, "plugin:notification|notify");
  EXPECT_EQ(call.callback, 7u);
  EXPECT_EQ(call.error, 13u);
  EXPECT_EQ(call.invoke_key, "key-0123456789abcdef");
  // The origin is kept as a parsed URL, and its href gains a trailing slash.
  EXPECT_EQ(call.origin.href(), "http://127.0.0.1:8080/");
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"a", 1}}));
  EXPECT_FALSE(call.headers.empty());
}

TEST(IpcRequest, BodiesByContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    bool raw;
    nlohmann::json json;
  };
  // Media types compare case-insensitively and ignore parameters, and an empty JSON body becomes
  // an empty object. Octet-stream, a missing Content-Type and a type with a non-visible byte all
  // keep the bytes unparsed.
  const Case cases[] = {
      {"application/json", "", false, nlohmann::json::object()},
      {"Application/JSON; charset=utf-8", "[1,2]", false, {1, 2}},
      {"application/json", "null", false, nullptr},
      {"application/octet-stream", "\x01\x02", true, {}},
      {std::nullopt, "{not json", true, {}},            // absent: raw bytes
      {"application/json\x7f", "{not json", true, {}},  // not visible ASCII: raw bytes
  };
  for (const auto& c : cases) {
    RequestFixture f;
    f.set("Content-Type", c.content_type);
    f.body = c.body;
    auto outcome = f.parse();
    ASSERT_TRUE(std::holds_alternative<Call>(outcome)) << c.body;
    const CallBody& body = std::get<Call>(outcome).body;
    if (c.raw) {
      ASSERT_TRUE(std::holds_alternative<Bytes>(body));
      EXPECT_EQ(std::get<Bytes>(body), Bytes(c.body.begin(), c.body.end()));
    } else {
      ASSERT_TRUE(std::holds_alternative<nlohmann::json>(body));
      EXPECT_EQ(std::get<nlohmann::json>(body), c.json);
    }
  }
}

TEST(IpcRequest, FailuresAnswer500WithTheirTextInOrder) {
  struct Case {
    const char* what;
    std::function<void(RequestFixture&)> change;
    std::string text;
  };
  // Each case breaks one or two parts. The order of checks is web view, content type syntax,
  // invoke key, Origin, callback and then error id. A type that parses but is not supported is
  // named without its parameters.
  const Case cases[] = {
      {"web view gone", [](auto& f) { f.alive = false; }, "failed to acquire webview reference"},
      {"bad content type", [](auto& f) { f.set("Content-Type", "json"); }, "unknown content type"},
      {"content type before key",
       [](auto& f) {
         // An unparseable type is reported even though the key is also missing.
         f.set("Content-Type", "a/b;;=");
         f.set("Shell-Invoke-Key", std::nullopt);
       },
       "unknown content type"},
      {"no key", [](auto& f) { f.set("Shell-Invoke-Key", std::nullopt); },
       "missing Shell-Invoke-Key header"},
      {"key not ASCII", [](auto& f) { f.set("Shell-Invoke-Key", "k\xc3\xa9y"); },
       "Shell invoke key header value must be a string"},
      {"no origin", [](auto& f) { f.set("Origin", std::nullopt); }, "missing Origin header"},
      {"origin not ASCII", [](auto& f) { f.set("Origin", "http://\x01x"); },
       "Origin header value must be a string"},
      {"origin not a URL", [](auto& f) { f.set("Origin", "null"); },
       "Origin header is not a valid URL"},
      {"no callback", [](auto& f) { f.set("Shell-Callback", std::nullopt); },
       "missing Shell-Callback header"},
      {"callback not ASCII", [](auto& f) { f.set("Shell-Callback", "1\x80"); },
       "Shell callback header value must be a string"},
      {"callback negative", [](auto& f) { f.set("Shell-Callback", "-1"); },
       "Shell callback header value must be a numeric string"},
      {"callback too big", [](auto& f) { f.set("Shell-Callback", "4294967296"); },
       "Shell callback header value must be a numeric string"},
      {"callback letters", [](auto& f) { f.set("Shell-Callback", "abc"); },
       "Shell callback header value must be a numeric string"},
      {"callback empty", [](auto& f) { f.set("Shell-Callback", ""); },
       "Shell callback header value must be a numeric string"},
      {"callback before error",
       [](auto& f) {
         // A bad callback is reported ahead of the missing error id.
         f.set("Shell-Callback", "x");
         f.set("Shell-Error", std::nullopt);
       },
       "Shell callback header value must be a numeric string"},
      {"no error id", [](auto& f) { f.set("Shell-Error", std::nullopt); },
       "missing Shell-Error header"},
      {"error id not ASCII", [](auto& f) { f.set("Shell-Error", "\t\xff"); },
       "Shell error header value must be a string"},
      {"error id bad", [](auto& f) { f.set("Shell-Error", "1e3"); },
       "Shell error header value must be a numeric string"},
      {"other media type", [](auto& f) { f.set("Content-Type", "text/html; charset=utf-8"); },
       "content type text/html is not implemented"},
  };
  for (const auto& c : cases) {
    RequestFixture f;
    c.change(f);
    auto outcome = f.parse();
    ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome)) << c.what;
    const auto& response = std::get<ImmediateResponse>(outcome).response;
    EXPECT_EQ(response.status, 500) << c.what;
    EXPECT_EQ(body_text(response), c.text) << c.what;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain") << c.what;
    expect_cors(response);
  }
}

// A body the engine could not hand over whole fails the call, whatever its type; the part that
// was read never reaches a command.
TEST(IpcRequest, IncompleteBodyIsAnErrorAnswer) {
  // Both media types fail alike, so the read error is checked before the body is interpreted.
  for (const char* type : {"application/json", "application/octet-stream"}) {
    RequestFixture f;
    f.set("Content-Type", std::string(type));
    // This truncated body would otherwise be a JSON parse error, which shows the read error takes
    // precedence.
    f.body = "{\"a\":";
    f.body_error = "failed to read the request body: Not enough input";
    auto outcome = f.parse();
    ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome)) << type;
    const auto& r = std::get<ImmediateResponse>(outcome).response;
    EXPECT_EQ(r.status, 500) << type;
    EXPECT_EQ(body_text(r), "failed to read the request body: Not enough input") << type;
    expect_cors(r);
  }
}

TEST(IpcRequest, JsonParseFailureAndDepthBound) {
  RequestFixture f;
  f.body = "{\"a\":";
  auto outcome = f.parse();
  ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome));
  EXPECT_NE(body_text(std::get<ImmediateResponse>(outcome).response).find("parse error"),
            std::string::npos);

  // 513 nested arrays exceed the bound, while 512 still parse.
  f.body = std::string(513, '[') + std::string(513, ']');
  outcome = f.parse();
  ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome));
  EXPECT_EQ(body_text(std::get<ImmediateResponse>(outcome).response),
            "JSON value is nested deeper than 512 levels");

  f.body = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(std::holds_alternative<Call>(f.parse()));
  // Brackets inside strings do not count.
  f.body = "\"" + std::string(600, '[') + "\"";
  EXPECT_TRUE(std::holds_alternative<Call>(f.parse()));
}

TEST(IpcRequest, OptionsAndOtherMethods) {
  RequestFixture f;
  f.method = "OPTIONS";
  // OPTIONS answers 200 with an empty body and allows any request header.
  auto outcome = f.parse();
  ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome));
  const auto& options = std::get<ImmediateResponse>(outcome).response;
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(header(options, "Access-Control-Allow-Headers"), "*");
  expect_cors(options);

  // Lowercase post is refused too, so method matching is case-sensitive.
  for (const char* method : {"GET", "PUT", "post"}) {
    f.method = method;
    outcome = f.parse();
    ASSERT_TRUE(std::holds_alternative<ImmediateResponse>(outcome));
    const auto& r = std::get<ImmediateResponse>(outcome).response;
    EXPECT_EQ(r.status, 405) << method;
    EXPECT_EQ(body_text(r), "only POST and OPTIONS are allowed");
    EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    expect_cors(r);
  }
}

TEST(IpcRequest, CommandIdentifierDecoding) {
  // One leading slash is dropped and the rest is percent-decoded. Invalid UTF-8 becomes
  // replacement sequences, and a `%` without two hex digits stays literal.
  const std::pair<std::string, std::string> cases[] = {
      {"/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"plugin:event|listen", "plugin:event|listen"},
      {"/%E2%82%AC", "\xE2\x82\xAC"},
      {"/a%FFb",
       "a\xEF\xBF\xBD"
       "b"},
      {"/%E2%82", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"/%C0%80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
      {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"/100%", "100%"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(decode_command_identifier(path), expected) << path;
}

TEST(IpcRequest, HeaderLookupIgnoresCase) {
  RequestFixture f;
  // Header names match case-insensitively, in any mix of cases.
  f.headers = {{"content-type", "application/json"},
               {"shell-invoke-key", "k"},
               {"ORIGIN", "https://app.pivlo.io"},
               {"shell-callback", "1"},
               {"SHELL-ERROR", "2"}};
  auto outcome = f.parse();
  ASSERT_TRUE(std::holds_alternative<Call>(outcome));
  EXPECT_EQ(std::get<Call>(outcome).error, 2u);
}

TEST(IpcAnswer, ResponsesCarryKindTypeAndCors) {
  // Success and failure both answer 200, and Shell-Response tells them apart. Text answers go out
  // as JSON and byte answers as octet-stream.
  const auto ok_json = answer_response(command::Answer{true, std::string(R"({"x":1})")});
  EXPECT_EQ(ok_json.status, 200);
  EXPECT_EQ(header(ok_json, "Shell-Response"), "ok");
  EXPECT_EQ(header(ok_json, "Content-Type"), "application/json");
  EXPECT_EQ(body_text(ok_json), R"({"x":1})");
  expect_cors(ok_json);

  const auto ok_raw = answer_response(command::Answer{true, Bytes{0, 255}});
  EXPECT_EQ(header(ok_raw, "Shell-Response"), "ok");
  EXPECT_EQ(header(ok_raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(ok_raw.body, (Bytes{0, 255}));
  expect_cors(ok_raw);

  const auto failed = answer_response(command::Answer{false, std::string(R"("boom")")});
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(header(failed, "Shell-Response"), "error");
  EXPECT_EQ(header(failed, "Content-Type"), "application/json");
  EXPECT_EQ(body_text(failed), R"("boom")");
  expect_cors(failed);
}

}  // namespace
}  // namespace pivlo::bridge
