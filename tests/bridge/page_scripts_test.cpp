/*
 * Checks render_page_scripts, which fills templates into six init scripts in a fixed order. The
 * order is a marker script, the transport holding the invoke key, the current window and web view
 * labels, a core bundle, then one wrapped script per plugin.
 */
#include <gtest/gtest.h>

#include "bridge/page_scripts.h"

namespace pivlo::bridge {
namespace {

PageScriptInputs inputs() {
  PageScriptInputs in;
  in.invoke_key = "Kk0123456789abcdefgh";
  in.window_label = "main";
  // The quote checks that labels are emitted as escaped string literals.
  in.webview_label = "we\"ird";
  in.plugin_scripts = {"window.first = 1;", "window.second = 2;"};
  return in;
}

TEST(PageScripts, OrderAndFilledPlaceholders) {
  const auto scripts = render_page_scripts(inputs());
  // Four built-in scripts plus the two plugin scripts.
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_NE(scripts[0].find("'isShell'"), std::string::npos);
  EXPECT_NE(scripts[1].find("const invokeKey = \"Kk0123456789abcdefgh\";"), std::string::npos);
  EXPECT_NE(scripts[1].find("const osName = \"linux\";"), std::string::npos);
  EXPECT_NE(scripts[1].find("\"plugin:__SHELL_CHANNEL__|fetch\""), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWindow: { label: \"main\" }"), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWebview: { label: \"we\\\"ird\" }"), std::string::npos);
  // The core bundle: pattern, switch, core, event dispatch, in that order.
  const std::string& bundle = scripts[3];
  const auto pattern = bundle.find("deepFreeze({\"pattern\":\"brownfield\"})");
  const auto ipc = bundle.find("'ipc'");
  const auto core = bundle.find("'convertFileSrc'");
  const auto dispatch = bundle.find("__internal_unstable_listeners_function_id__");
  ASSERT_NE(pattern, std::string::npos);
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, core);
  EXPECT_LT(core, dispatch);
  EXPECT_NE(bundle.find("const protocol = \"http\";"), std::string::npos);
  // No template token may survive filling in any script.
  for (const auto& s : scripts) EXPECT_EQ(s.find("__TEMPLATE_"), std::string::npos) << s;

  // Each plugin script is wrapped in its own immediately called function, in the order given.
  EXPECT_EQ(scripts[4], "(function () { window.first = 1; })();");
  EXPECT_EQ(scripts[5], "(function () { window.second = 2; })();");
}

TEST(PageScripts, KeyOnlyInsideTheTransport) {
  const auto scripts = render_page_scripts(inputs());
  // Only the transport script, index 1, may contain the invoke key.
  for (std::size_t i = 0; i < scripts.size(); ++i)
    EXPECT_EQ(scripts[i].find("Kk0123456789abcdefgh") != std::string::npos, i == 1) << i;
}

TEST(PageScripts, EventPluginScriptDefinesItsGlobal) {
  EXPECT_NE(event_plugin_page_script().find("__SHELL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
  EXPECT_NE(event_plugin_page_script().find("unregisterListener"), std::string::npos);
}

TEST(PageScripts, FillTemplateReplacesEveryToken) {
  // Every occurrence of the named token is replaced, and a token with another name is left alone.
  EXPECT_EQ(fill_template("a __TEMPLATE_x__ b __TEMPLATE_x__", "x", "1"), "a 1 b 1");
  EXPECT_EQ(fill_template("__TEMPLATE_y__", "x", "1"), "__TEMPLATE_y__");
}

}  // namespace
}  // namespace pivlo::bridge
