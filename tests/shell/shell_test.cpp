// The shell above the platform: build order and failures, the start-up
// sequence, the lifecycle handlers, the internal scheme and the default menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/built_in_context.h"
#include "lib/lifecycle.h"
#include "menu/default_menu.h"
#include "shell/app.h"
#include "support/fake_platform.h"

namespace pivlo {
namespace {

using testing::FakeBackend;
using testing::FakeWindow;

// initialize logs its name before deciding to fail, so a failing plugin still appears in the log;
// log is captured by reference and must outlive the plugin.
command::Plugin recording_plugin(std::string name, std::vector<std::string>& log,
                                 bool fail = false) {
  command::Plugin plugin;
  plugin.name = name;
  plugin.initialize = [name, &log,
                       fail](const nlohmann::json&) -> std::expected<void, std::string> {
    log.push_back(name);
    if (fail) return std::unexpected("section unreadable");
    return {};
  };
  return plugin;
}

// On failure the test is marked failed and nullptr is returned, which each caller's
// ASSERT_TRUE(app) then stops on.
std::unique_ptr<shell::App> make_app() {
  auto app = shell::App::create(config::build_context(), std::make_unique<FakeBackend>());
  EXPECT_TRUE(app.has_value()) << app.error();
  return app ? std::move(*app) : nullptr;
}

// A vector is initialised in order and installation stops at the first error. "later" never runs,
// "first" stays installed, and the error reads "plugin <name> failed to initialize: <reason>".
TEST(ShellInstall, StopsAtFirstFailingPluginAfterInitialisingEarlierOnes) {
  std::vector<std::string> log;
  auto app = make_app();
  ASSERT_TRUE(app);
  std::vector<command::Plugin> plugins;
  plugins.push_back(recording_plugin("first", log));
  plugins.push_back(recording_plugin("broken", log, true));
  plugins.push_back(recording_plugin("later", log));
  auto installed = app->install(std::move(plugins));
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), "plugin broken failed to initialize: section unreadable");
  EXPECT_EQ(log, (std::vector<std::string>{"first", "broken"}));
  EXPECT_NE(app->plugin("first"), nullptr);
  EXPECT_EQ(app->plugin("broken"), nullptr)
      << "a plugin that failed to initialise is not installed";
}

// "__SHELL_CHANNEL__" is already installed when the app is created and stays first; each later
// install is appended.
TEST(ShellInstall, KeepsRegistrationOrderBehindTheChannelPlugin) {
  std::vector<std::string> log;
  auto app = make_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->install(recording_plugin("mine", log)));
  ASSERT_TRUE(app->install(recording_plugin("yours", log)));
  std::vector<std::string> names;
  for (const auto& plugin : app->plugins()) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"__SHELL_CHANNEL__", "mine", "yours"}));
  EXPECT_EQ(log, (std::vector<std::string>{"mine", "yours"}));  // initialised as installed
}

// A duplicate is refused before its initialize runs, so "window" is logged once; the channel
// plugin's name counts as taken too.
TEST(ShellInstall, RefusesASecondPluginOfOneName) {
  std::vector<std::string> log;
  auto app = make_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->install(recording_plugin("window", log)));
  auto twice = app->install(recording_plugin("window", log));
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), "plugin window is registered twice");
  auto channel = app->install(recording_plugin("__SHELL_CHANNEL__", log));
  EXPECT_FALSE(channel.has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"window"}));
}

// The start-up sequence and the lifecycle run through one small application.
class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeBackend>();
    // A raw pointer is kept before ownership moves into the app, so the test can drive the
    // backend; it stays valid while app_ lives.
    backend_ = backend.get();
    auto created = shell::App::create(config::build_context(), std::move(backend));
    ASSERT_TRUE(created.has_value()) << created.error();
    app_ = std::move(*created);
    app_->add_window_event_handler(&app_lib::on_window_event);
    // The hook records whether the main window exists at the moment it runs.
    app_->set_setup_hook(
        [this](shell::MainThread main, shell::App& app) -> std::expected<void, std::string> {
          sequence_.push_back(app.window(main, "main") ? "setup with main" : "setup without main");
          return {};
        });
  }

  int run(std::function<void(shell::MainThread, FakeWindow&)> script) {
    // The fake backend calls this once the loop is ready; the script gets the first window it
    // created.
    backend_->on_ready_ = [this, script](shell::MainThread main) {
      script(main, *backend_->windows_.at(0));
      // Behind whatever the script posted.
      app_->post([this](shell::MainThread) { app_->exit(0); });
    };
    // Ready is recorded, then every event is passed on to on_run_event, so the lifecycle handling
    // runs as it does in the program.
    return app_->run([this](shell::MainThread main, shell::App& app, platform::AppEvent event) {
      if (event == platform::AppEvent::Ready)
        sequence_.push_back(app.window(main, "main") ? "ready with main" : "ready without main");
      app_lib::on_run_event(main, app, event);
    });
  }

  FakeBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::vector<std::string> sequence_;
};

// "with main" in both entries shows the window is created before the hook runs, and the hook runs
// before Ready.
TEST_F(ShellRun, ReadyComesAfterTheWindowAndTheSetupHook) {
  run([](shell::MainThread, FakeWindow&) {});
  EXPECT_EQ(sequence_, (std::vector<std::string>{"setup with main", "ready with main"}));
}

TEST_F(ShellRun, RefusesPluginsOnceRunning) {
  // The bridge reads the plugin list from workers without a lock: it must not change any more.
  std::vector<std::string> log;
  // Stays empty if the late install unexpectedly succeeds, which the comparison below then
  // reports.
  std::optional<std::string> refusal;
  run([&](shell::MainThread, FakeWindow&) {
    auto late = app_->install(recording_plugin("late", log));
    if (!late) refusal = late.error();
  });
  EXPECT_EQ(refusal, "plugin late came after the start");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(app_->plugin("late"), nullptr);
}

// The expected values come from the single window definition in the built-in context.
TEST_F(ShellRun, MainWindowIsCreatedFromItsDefinitionOnTheBaseAddress) {
  run([this](shell::MainThread, FakeWindow& window) {
    const auto& spec = window.spec();
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.title, "pivlo");
    EXPECT_EQ(spec.width, 1400);
    EXPECT_EQ(spec.height, 900);
    EXPECT_EQ(spec.min_width, 1024);
    EXPECT_EQ(spec.min_height, 700);
    EXPECT_FALSE(spec.max_width.has_value());
    EXPECT_TRUE(spec.drag_drop_enabled);
    // "index.html" is the base address itself, not appended to it.
    EXPECT_EQ(spec.url, app_->config().frontend_address->href());
    EXPECT_EQ(spec.url.find("index.html"), std::string::npos);
    // 4096 bytes is 32 × 32 pixels × 4 RGBA bytes, the built-in icon.
    EXPECT_EQ(spec.icon_rgba.size(), 4096u);
    // The larger sizes too, for the desktop and the About window.
    ASSERT_EQ(spec.larger_icons.size(), app_->context().larger_icons.size());
    for (const auto& icon : spec.larger_icons)
      EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
    EXPECT_FALSE(spec.user_scripts.empty());
  });
}

// Returning true from the close request means it was cancelled. The window is only hidden and
// stays registered as "main", and reopen brings it back shown and focused, in the logged order.
TEST_F(ShellRun, CloseHidesAndReopenShowsAndFocusesTheSameWindow) {
  run([this](shell::MainThread main, FakeWindow& window) {
    EXPECT_TRUE(window.raise_close_request(main)) << "the close must be cancelled";
    EXPECT_FALSE(window.is_visible(main));
    EXPECT_EQ(app_->window(main, "main"), &window);
    backend_->raise_reopen();
  });
  FakeWindow& window = *backend_->windows_.at(0);
  EXPECT_TRUE(window.visible_);
  EXPECT_TRUE(window.focused_);
  EXPECT_EQ(window.log_, (std::vector<std::string>{"hide", "show", "set_focus"}));
}

// No sign-in policy is installed here, so the navigation callback allows any address.
TEST_F(ShellRun, EveryNavigationIsAllowedWithoutAPolicy) {
  run([](shell::MainThread main, FakeWindow& window) {
    EXPECT_EQ(window.callbacks().on_navigation(main, window.webview(), "https://example.com/x"),
              platform::NavigationDecision::Allow);
  });
}

// A scheme request that hands its answer to the test.
class RecordingRequest : public platform::SchemeRequest {
 public:
  // The response goes into a sink owned by the test, which must outlive the request; path()
  // returns the whole URI.
  RecordingRequest(std::string uri, std::optional<platform::SchemeResponse>& sink)
      : uri_(std::move(uri)), label_("main"), sink_(sink) {}
  const std::string& method() const override { return method_; }
  const std::string& uri() const override { return uri_; }
  const std::string& path() const override { return uri_; }
  const platform::Headers& headers() const override { return headers_; }
  const platform::Bytes& body() const override { return body_; }
  const std::string& webview_label() const override { return label_; }
  void respond(platform::SchemeResponse response) override { sink_ = std::move(response); }

 private:
  std::string method_ = "GET", uri_, label_;
  platform::Headers headers_;
  platform::Bytes body_;
  std::optional<platform::SchemeResponse>& sink_;
};

// Returns the first header whose name matches exactly, case included, or "<absent>".
std::string header(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<absent>";
}

// The built-in context embeds no assets, so every path, the root included, yields 500 with "asset
// not found: " and the path. The CORS header carries the frontend's origin.
TEST_F(ShellRun, InternalSchemeAnswersNotFoundWithTheWindowsOrigin) {
  run([this](shell::MainThread main, FakeWindow&) {
    const std::string origin = url::parse(app_->config().frontend_address->href())->origin();
    for (const std::string path : {"/", "/index.html", "/app.js", "/deep/page"}) {
      std::optional<platform::SchemeResponse> answer;
      backend_->schemes_.at("shell")(
          main, std::make_unique<RecordingRequest>("shell://localhost" + path, answer));
      ASSERT_TRUE(answer.has_value()) << path;
      EXPECT_EQ(answer->status, 500) << path;
      EXPECT_EQ(header(*answer, "Content-Type"), "text/plain");
      EXPECT_EQ(header(*answer, "Access-Control-Allow-Origin"), origin);
      EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "asset not found: " + path);
    }
  });
}

TEST(DefaultMenu, ShowsLabelsWithoutMnemonicsAndNamesTheApplication) {
  // The version {1, 6, 5} appears in the About box as "1.6.5".
  config::PackageInformation package{"pivlo", {1, 6, 5}, "pivlo desktop", "app", "Pivlo"};
  // The second argument names the application in the first submenu's title and in the About and
  // Quit labels.
  const platform::MenuBar bar = menu::default_menu_bar(package, "pivlo");
  std::vector<std::string> titles;
  for (const auto& submenu : bar.submenus) {
    titles.push_back(submenu.title);
    for (const auto& item : submenu.items)
      EXPECT_EQ(item.label.find('&'), std::string::npos) << item.label;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"pivlo", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_EQ(bar.submenus[0].items[0].label, "About pivlo");
  EXPECT_EQ(bar.submenus[0].items.back().label, "Quit pivlo");
  EXPECT_EQ(bar.submenus[1].items[0].label, "Close Window");
  EXPECT_EQ(bar.submenus[1].items[0].accelerator, "<Primary>w");
  // submenus[5] is Help, which has no items.
  EXPECT_TRUE(bar.submenus[5].items.empty());
  EXPECT_EQ(bar.about.name, "pivlo");
  EXPECT_EQ(bar.about.version, "1.6.5");
  EXPECT_FALSE(bar.about.copyright.has_value());
  EXPECT_TRUE(bar.about.authors.empty());
  // Without a name the labels stand alone.
  const platform::MenuBar nameless = menu::default_menu_bar(package, "");
  EXPECT_EQ(nameless.submenus[0].items[0].label, "About");
}

// Reload and page zoom, with the keys browsers use for them; the keypad's and Ctrl+= act unseen.
TEST(DefaultMenu, ViewHasReloadZoomAndFullScreen) {
  config::PackageInformation package{"pivlo", {1, 6, 5}, "pivlo desktop", "app", "Pivlo"};
  // submenus[3] is View. A separator has an empty label and accelerator, so its row is a single
  // space.
  const platform::MenuBar bar = menu::default_menu_bar(package, "pivlo");
  std::vector<std::string> rows;
  for (const auto& item : bar.submenus[3].items) {
    std::string row = item.label + " " + item.accelerator;
    for (const auto& alternate : item.alternate_accelerators) row += " " + alternate;
    rows.push_back(row);
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{
                "Reload <Primary>r", " ", "Actual Size <Primary>0 <Primary>KP_0",
                "Zoom In <Primary>plus <Primary>equal <Primary>KP_Add",
                "Zoom Out <Primary>minus <Primary>KP_Subtract", " ", "Toggle Full Screen F11"}));
}

TEST(DefaultMenu, MnemonicMarkers) {
  // A lone '&' is dropped and "&&" yields one literal '&'. For "&&&A", the pair gives '&' and the
  // third marker before 'A' is dropped, leaving "&A".
  const std::pair<std::string, std::string> cases[] = {
      {"C&lose Window", "Close Window"},
      {"Fish && Chips", "Fish & Chips"},
      {"&&&A", "&A"},
      {"trailing&", "trailing"},
      {"", ""},
  };
  for (const auto& [defined, shown] : cases) EXPECT_EQ(menu::strip_mnemonics(defined), shown);
}

TEST(BuiltInContext, HoldsTheSettingsOfTheProgram) {
  const config::BuiltInContext context = config::build_context();
  EXPECT_EQ(context.config.product_name, "pivlo");
  // One version everywhere: the program's is the project's, which the build also gives the shell
  // and the package.
  EXPECT_EQ(context.config.version.to_string(), PIVLO_PROJECT_VERSION);
  EXPECT_EQ(context.package.version.to_string(), PIVLO_PROJECT_VERSION);
  EXPECT_EQ(context.package.description, "pivlo desktop");
  EXPECT_EQ(context.icon.width, 32u);
  EXPECT_EQ(context.icon.height, 32u);
  ASSERT_EQ(context.icon.rgba.size(), 4096u);
  // Every fourth byte from index 3 is alpha, and all of them must be 255, fully opaque.
  for (std::size_t i = 3; i < context.icon.rgba.size(); i += 4)
    ASSERT_EQ(context.icon.rgba[i], 255);
  ASSERT_EQ(context.larger_icons.size(), 2u);
  EXPECT_EQ(context.larger_icons[0].width, 128u);
  EXPECT_EQ(context.larger_icons[1].width, 256u);
  EXPECT_EQ(context.larger_icons[1].height, 256u);
  EXPECT_EQ(context.larger_icons[1].rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(context.config.production_address.pathname(), "/");
  // Only the "deep-link" section exists; asking for a missing one such as "opener" yields JSON
  // null.
  EXPECT_EQ(context.config.plugin_sections.size(), 1u);
  EXPECT_EQ(context.config.plugin_section("deep-link"),
            nlohmann::json::parse(R"({"desktop":{"schemes":["pivlo"]}})"));
  EXPECT_TRUE(context.config.plugin_section("opener").is_null());
  EXPECT_TRUE(context.assets.assets.empty());
  ASSERT_EQ(context.config.windows.size(), 1u);
}

TEST(SemanticVersion, Parsing) {
  EXPECT_EQ(config::SemanticVersion::parse("1.6.5")->to_string(), "1.6.5");
  // Parsing demands exactly three numeric parts, with no leading zeros, no suffix and no empty
  // part.
  for (const char* bad : {"1.6", "1.6.5.1", "01.6.5", "1.6.5-beta", "", "a.b.c", "1..5"})
    EXPECT_FALSE(config::SemanticVersion::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace pivlo
