/*
 * Checks parse_ipc_message, which turns an IPC message given as JSON text into a Call. It also
 * checks the scripts that report a console error or run one of the page's callbacks with a command
 * answer. Those scripts choose between an inline JSON literal and JSON.parse, depending on length
 * and a limit.
 */
#include <gtest/gtest.h>

#include "bridge/ipc_message.h"

namespace pivlo::bridge {
namespace {

TEST(IpcMessage, ParsesTheFallbackMessage) {
  // 4294967295 is accepted as an id while 4294967296 below is refused, so ids must fit 32 bits.
  // Extra option fields such as customProtocolIpcBlocked do not fail the parse.
  const auto call = parse_ipc_message(
      R"({"cmd":"plugin:event|emit","callback":1,"error":4294967295,)"
      R"("options":{"headers":{"Shell-Channel-Id":"3"},"customProtocolIpcBlocked":true},)"
      R"("payload":{"event":"x"},"__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->identifier, "plugin:event|emit");
  EXPECT_EQ(call->callback, 1u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->invoke_key, "k");
  ASSERT_EQ(call->headers.size(), 1u);
  EXPECT_EQ(call->headers[0], (std::pair<std::string, std::string>{"Shell-Channel-Id", "3"}));
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"event", "x"}}));

  // Headers may also be a list of name and value pairs instead of an object.
  const auto listed =
      parse_ipc_message(R"({"cmd":"c","callback":1,"error":2,"options":{"headers":[["A","b"]]},)"
                        R"("payload":[1,2],"__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->headers.at(0).second, "b");
  EXPECT_EQ(std::get<nlohmann::json>(listed->body), nlohmann::json({1, 2}));
}

TEST(IpcMessage, RefusesMalformedMessages) {
  // Each malformed text must fail with an error containing its fragment. Missing fields and
  // wrongly typed fields are named in backticks. A negative callback is refused, and 600 open
  // brackets trip the nesting bound.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
      {R"({"cmd":1,"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "`cmd`"},
      {R"({"cmd":"c","callback":-1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "`callback`"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"__SHELL_INVOKE_KEY__":"k"})", "`error`"},
      {R"({"cmd":"c","callback":1,"error":2})", "missing field `__SHELL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","options":{"headers":5}})",
       "`options.headers`"},
      {"[1]", "IPC message object"},
      {"{", "parse error"},
      {std::string(600, '['), "nested deeper"},
  };
  for (const auto& [text, fragment] : cases) {
    const auto call = parse_ipc_message(text);
    ASSERT_FALSE(call) << text;
    EXPECT_NE(call.error().find(fragment), std::string::npos) << call.error();
  }
}

TEST(IpcMessage, ConsoleErrorQuotesTheText) {
  // The text is embedded as a JSON string literal, so quotes and the newline are escaped.
  EXPECT_EQ(console_error_script("bad \"x\"\n"), R"(console.error("bad \"x\"\n"))");
}

TEST(IpcMessage, LongJsonAnswersUseJsonParse) {
  // The 8 characters of `{"a":"` and `"}` plus 10232 x's give exactly 10240, the longest text kept
  // inline.
  const std::string short_object = "{\"a\":\"" + std::string(10240 - 8, 'x') + "\"}";
  ASSERT_EQ(short_object.size(), 10240u);
  EXPECT_EQ(callback_argument(short_object), short_object);

  const std::string long_object = "{\"a\":\"" + std::string(10241 - 8, 'x') + "\"}";
  EXPECT_EQ(callback_argument(long_object), "JSON.parse('" + long_object + "')");

  const std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  // A string is never wrapped, whatever its length.
  EXPECT_EQ(callback_argument(long_string), long_string);  // neither { nor [

  // In the single-quoted form, `"` stays as is, `'` becomes `\'` and each backslash doubles.
  const std::string quoted = "[\"it's \\\\ \\\"q\\\"\"," + std::string(10240, '1') + "]";
  const std::string form = callback_argument(quoted);
  EXPECT_TRUE(form.starts_with("JSON.parse('[\"it\\'s \\\\\\\\ \\\\\"q\\\\\"\",111"))
      << form.substr(0, 40);

  // A form that would reach the engine's string limit stays plain.
  EXPECT_EQ(callback_argument(long_object, long_object.size() + 14), long_object);
  EXPECT_NE(callback_argument(long_object, long_object.size() + 15), long_object);
}

TEST(IpcMessage, AnswerScripts) {
  // The first id is used on success and the second on failure. Byte answers are passed as a JSON
  // array of numbers.
  EXPECT_EQ(answer_script(1, 2, command::Answer{true, std::string("{\"v\":1}")}),
            "window.__SHELL_INTERNALS__.runCallback(1, {\"v\":1})");
  EXPECT_EQ(answer_script(1, 2, command::Answer{false, std::string("\"nope\"")}),
            "window.__SHELL_INTERNALS__.runCallback(2, \"nope\")");
  EXPECT_EQ(answer_script(1, 2, command::Answer{true, platform::Bytes{0, 7, 255}}),
            "window.__SHELL_INTERNALS__.runCallback(1, [0,7,255])");
}

}  // namespace
}  // namespace pivlo::bridge
