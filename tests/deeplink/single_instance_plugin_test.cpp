// The two plugins put together in an application on the platform test double,
// with real second launches over the real socket: what reaches the
// second-launch callback (and on which thread), how a handed-over link is
// routed into `main`, how a launch without a link brings the window back, a
// launch that asks to quit, the deep-link commands, and the socket's removal on
// exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "config/built_in_context.h"
#include "lib/deep_link_routing.h"
#include "lib/deep_link_wiring.h"
#include "lib/lifecycle.h"
#include "services/deep_link/deep_link.h"
#include "services/deep_link/deep_link_plugin.h"
#include "services/single_instance/handoff.h"
#include "services/single_instance/process_arguments.h"
#include "services/single_instance/single_instance_plugin.h"
#include "services/single_instance/socket_path.h"
#include "shell/app.h"
#include "support/fake_platform.h"

namespace pivlo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FakeBackend;

struct SecondLaunch {
  std::vector<std::string> arguments;
  std::string cwd;
  std::thread::id thread;
};

class Launches {
 public:
  void add(SecondLaunch launch) {
    std::lock_guard lock(mutex_);
    launches_.push_back(std::move(launch));
    changed_.notify_all();
  }
  bool wait_count(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return launches_.size() >= n; });
  }
  std::vector<SecondLaunch> all() {
    std::lock_guard lock(mutex_);
    return launches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SecondLaunch> launches_;
};

class DeepLinkPlugins : public ::testing::Test {
 protected:
  void SetUp() override { build(); }

  // The application: single instance, then `between` (when given), then the deep-link intake.
  void build(std::optional<command::Plugin> between = std::nullopt) {
    identifier_ = "io.pivlo.desktop.plugin-test-" + std::to_string(::getpid());
    path_ = services::single_instance::socket_path_for(identifier_);
    std::filesystem::remove(path_);
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    config::BuiltInContext context = config::build_context();
    context.config.identifier = identifier_;
    auto created = shell::App::create(std::move(context), std::move(backend));
    ASSERT_TRUE(created.has_value()) << created.error();
    app_ = std::move(*created);
    auto deep_link =
        services::make_deep_link(app_->config().plugin_section("deep-link"), app_->events());
    ASSERT_TRUE(deep_link.has_value()) << deep_link.error();
    deep_link_ = *deep_link;

    // Wired as the program wires them: the launch goes to the routing, then to the recorder.
    std::vector<command::Plugin> plugins;
    plugins.push_back(services::make_single_instance_plugin(
        *app_, identifier_,
        [this, route = app_lib::route_second_launches(*backend_, deep_link_)](
            const services::SecondLaunch& launch) {
          route(launch);
          launches_.add({launch.arguments, launch.working_directory, std::this_thread::get_id()});
        }));
    if (between) plugins.push_back(std::move(*between));
    plugins.push_back(services::make_deep_link_plugin(deep_link_, services::process_arguments()));
    app_->set_setup_hook(app_lib::make_deep_link_setup_hook(deep_link_));
    auto installed = app_->install(std::move(plugins));
    ASSERT_TRUE(installed.has_value()) << installed.error();
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // A second launch of "the application": the probe speaks the same handoff.
  // Without `env`, the launch has no activation token of its own.
  int second_launch(std::vector<std::string> args, const std::string& cwd = {},
                    std::vector<std::string> env = {"XDG_ACTIVATION_TOKEN=",
                                                    "DESKTOP_STARTUP_ID="}) {
    return start_launch(std::move(args), cwd, std::move(env))->wait_exit(10s).value_or(-1);
  }
  std::unique_ptr<ChildProcess> start_launch(std::vector<std::string> args,
                                             const std::string& cwd = {},
                                             std::vector<std::string> env = {
                                                 "XDG_ACTIVATION_TOKEN=", "DESKTOP_STARTUP_ID="}) {
    std::vector<std::string> argv{SI_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    options.cwd = cwd;
    options.env = std::move(env);
    options.env.push_back("PIVLO_SI_PATH=" + path_);
    return std::make_unique<ChildProcess>(argv, options);
  }
  // How many times the link `query` was routed into `main`.
  long routed(const std::string& query) {
    const std::string script =
        app_lib::location_replace_script(app_->config().production_address.href() + query);
    auto scripts = backend_->windows_.at(0)->fake_webview().scripts();
    return std::count(scripts.begin(), scripts.end(), script);
  }

  // Driver thread: ends the app behind every delivery and reopen the launches have posted.
  void exit_behind_posted_work() {
    app_->run_on_main([](shell::MainThread) {});
    app_->exit(0);
  }

  std::shared_ptr<command::Plugin> plugin_named(const std::string& name) {
    for (const auto& plugin : app_->plugins())
      if (plugin.name == name) return std::make_shared<command::Plugin>(plugin);
    return nullptr;
  }

  std::string identifier_, path_;
  FakeBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<services::DeepLink> deep_link_;
  Launches launches_;
};

TEST_F(DeepLinkPlugins, SecondLaunchesReachTheCallbackAndTheirLinksTheWindow) {
  const std::string cwd = std::filesystem::temp_directory_path() / "pivlo dl plugin cwd";
  std::filesystem::create_directories(cwd);
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> exits;
  std::thread driver;
  backend_->on_ready_ = [&](shell::MainThread) {
    driver = std::thread([&] {
      exits.push_back(second_launch({"pivlo://cb?code=abc#x", ""}, cwd));
      launches_.wait_count(1);
      exits.push_back(second_launch({}));
      launches_.wait_count(2);
      exit_behind_posted_work();
    });
  };
  app_->run(&app_lib::on_run_event);
  driver.join();

  EXPECT_EQ(exits, (std::vector<int>{0, 0}));
  auto launches = launches_.all();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].arguments,
            (std::vector<std::string>{SI_PROBE, "pivlo://cb?code=abc#x", ""}));
  EXPECT_EQ(launches[0].cwd, cwd);
  EXPECT_NE(launches[0].thread, main_thread) << "the callback runs on the listener's worker";
  EXPECT_EQ(launches[1].arguments, std::vector<std::string>{SI_PROBE});

  auto& window = *backend_->windows_.at(0);
  const std::string routed =
      app_lib::location_replace_script(app_->config().production_address.href() + "?code=abc#x");
  auto scripts = window.fake_webview().scripts();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), routed), 1);
  // The link asks for focus; the launch without a link reopens: show, then focus.
  EXPECT_EQ(window.log_, (std::vector<std::string>{"set_focus", "show", "set_focus"}));
  EXPECT_EQ(deep_link_->get_current(), std::vector<std::string>{"pivlo://cb?code=abc#x"});

  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)))
      << "the socket file goes with the final exit event";
  std::filesystem::remove(cwd);
}

// `pivlo --quit` from the desktop entry's Quit action: the running instance quits as from its
// menu, exit hooks included, without first bringing the window back.
TEST_F(DeepLinkPlugins, QuitOptionQuitsTheRunningInstanceWithoutReopeningIt) {
  int handed_over = -1;
  std::promise<void> ended;
  std::thread driver;
  backend_->on_ready_ = [&](shell::MainThread) {
    driver = std::thread([&, run_ended = ended.get_future()] {
      handed_over = second_launch({"--quit"});
      // An instance that ignored the request would run on: end it, with a code of its own.
      if (run_ended.wait_for(10s) == std::future_status::timeout) app_->exit(7);
    });
  };
  const int code = app_->run(&app_lib::on_run_event);
  ended.set_value();
  driver.join();

  EXPECT_EQ(handed_over, 0);
  EXPECT_EQ(code, 0) << "the quit request was not acted on";
  EXPECT_TRUE(launches_.all().empty()) << "a quit request is no second launch";
  auto& window = *backend_->windows_.at(0);
  EXPECT_EQ(std::count(window.log_.begin(), window.log_.end(), "show"), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)))
      << "the exit hooks ran";
}

// A launch that comes while the first instance is still starting (its socket bound, its
// services not all set up) waits on the socket and is routed once the application is ready.
TEST_F(DeepLinkPlugins, LaunchDuringStartUpIsHeldUntilReadyAndItsLinkRoutedOnce) {
  app_.reset();
  command::Plugin hold;
  hold.name = "hold-start-up";
  std::optional<int> early_exit;
  hold.initialize = [&](const nlohmann::json&) -> std::expected<void, std::string> {
    // The first instance is held here, before the deep-link intake exists: the launch hands
    // over (it only needs the socket), and a listener that accepted now would find no intake.
    early_exit = second_launch({"pivlo://cb?code=early#x"});
    std::this_thread::sleep_for(300ms);
    return {};
  };
  build(std::move(hold));
  EXPECT_EQ(early_exit, 0) << "the early launch hands over and exits";
  std::thread driver;
  backend_->on_ready_ = [&](shell::MainThread) {
    driver = std::thread([&] {
      launches_.wait_count(1);
      exit_behind_posted_work();
    });
  };
  app_->run(&app_lib::on_run_event);
  driver.join();

  ASSERT_EQ(launches_.all().size(), 1u);
  EXPECT_EQ(routed("?code=early#x"), 1);
  EXPECT_EQ(deep_link_->get_current(), std::vector<std::string>{"pivlo://cb?code=early#x"});
  EXPECT_EQ(backend_->windows_.at(0)->log_, std::vector<std::string>{"set_focus"})
      << "routed as a link, not taken for a launch without one";
}

// The exit request removes the socket before anything else ends: a launch from then on is not
// handed to the instance that is going away but becomes the running instance itself, and the
// old instance's final exit leaves the new one's socket alone.
TEST_F(DeepLinkPlugins, LaunchDuringExitBecomesTheRunningInstanceAndKeepsItsSocket) {
  app_.reset();
  std::unique_ptr<ChildProcess> during_exit;
  std::optional<std::string> said;
  command::Plugin exit_race;
  exit_race.name = "exit-race";
  exit_race.on_app_event = [&](shell::MainThread, platform::AppEvent event) {
    if (event != platform::AppEvent::ExitRequested) return;
    during_exit = start_launch({"pivlo://cb?code=late"});
    said = during_exit->read_line(10s);
  };
  build(std::move(exit_race));
  backend_->on_ready_ = [&](shell::MainThread) { app_->exit(0); };
  app_->run(&app_lib::on_run_event);
  app_.reset();

  ASSERT_TRUE(during_exit);
  EXPECT_EQ(said, "listening");
  EXPECT_TRUE(launches_.all().empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path_)))
      << "the newer instance's socket was removed";
  during_exit->signal(SIGTERM);
  EXPECT_EQ(during_exit->wait_exit(10s), 0);
}

// A launch whose arguments are not UTF-8 (a file name in another encoding) still arrives: the
// launch repairs them before handing over, since the running instance drops a message that is
// not UTF-8 and the launch has exited by then.
TEST_F(DeepLinkPlugins, ArgumentsThatAreNotUtf8ArriveRepaired) {
  std::optional<int> exit_status;
  std::thread driver;
  backend_->on_ready_ = [&](shell::MainThread) {
    driver = std::thread([&] {
      exit_status = second_launch({"pivlo://cb?code=\xffz", "a\xc3"});
      launches_.wait_count(1);
      exit_behind_posted_work();
    });
  };
  app_->run(&app_lib::on_run_event);
  driver.join();
  EXPECT_EQ(exit_status, 0);
  auto launches = launches_.all();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].arguments,
            (std::vector<std::string>{SI_PROBE, "pivlo://cb?code=\xEF\xBF\xBDz", "a\xEF\xBF\xBD"}));
  EXPECT_EQ(routed("?code=%EF%BF%BDz"), 1);
}

// The desktop's activation token of a later launch travels with its arguments and is in force
// while the running instance brings its window forward; the callback and the links never see it.
TEST_F(DeepLinkPlugins, ActivationTokenOfALaunchIsInForceWhereItsWindowComesForward) {
  std::vector<int> exits;
  std::thread driver;
  backend_->on_ready_ = [&](shell::MainThread) {
    driver = std::thread([&] {
      // Wayland's token wins over X11's startup id when a launcher sets both.
      exits.push_back(second_launch(
          {}, {}, {"XDG_ACTIVATION_TOKEN=wayland-token-1", "DESKTOP_STARTUP_ID=x11-id_TIME9"}));
      launches_.wait_count(1);
      exits.push_back(second_launch({"pivlo://cb?code=t"}, {},
                                    {"XDG_ACTIVATION_TOKEN=", "DESKTOP_STARTUP_ID=x11-id_TIME42"}));
      launches_.wait_count(2);
      exits.push_back(second_launch({"--activation-token=given-by-hand"}));
      launches_.wait_count(3);
      exits.push_back(second_launch({}));
      launches_.wait_count(4);
      exit_behind_posted_work();
    });
  };
  app_->run(&app_lib::on_run_event);
  driver.join();

  EXPECT_EQ(exits, (std::vector<int>{0, 0, 0, 0}));
  auto launches = launches_.all();
  ASSERT_EQ(launches.size(), 4u);
  EXPECT_EQ(launches[0].arguments, std::vector<std::string>{SI_PROBE});
  EXPECT_EQ(launches[1].arguments, (std::vector<std::string>{SI_PROBE, "pivlo://cb?code=t"}));
  EXPECT_EQ(launches[2].arguments, std::vector<std::string>{SI_PROBE});
  EXPECT_EQ(backend_->activation_tokens_,
            (std::vector<std::string>{"wayland-token-1", "x11-id_TIME42", "given-by-hand", ""}));
  auto& window = *backend_->windows_.at(0);
  EXPECT_EQ(window.log_, (std::vector<std::string>{"show", "set_focus", "set_focus", "show",
                                                   "set_focus", "show", "set_focus"}));
}

// The message as a running build without activation tokens reads it: the token is one more
// argument, which is no pivlo: link and so changes nothing there.
TEST(HandoffMessage, ActivationTokenIsATrailingArgumentThatTheReceiverTakesOut) {
  using namespace services::single_instance;
  const std::string message =
      encode_handoff("/home/u", with_activation_token({"/usr/bin/pivlo", "pivlo://x"}, "tok"));
  EXPECT_EQ(message,
            std::string("/home/u\0\0/usr/bin/pivlo\0pivlo://x\0--activation-token=tok", 56));
  auto handoff = decode_handoff(message);
  ASSERT_TRUE(handoff.has_value());
  EXPECT_EQ(take_activation_token(handoff->arguments), "tok");
  EXPECT_EQ(handoff->arguments, (std::vector<std::string>{"/usr/bin/pivlo", "pivlo://x"}));
  EXPECT_EQ(encode_handoff("/", with_activation_token({"/p"}, "")), std::string("/\0\0/p", 5));

  // Only what can travel is carried: a token that is not text would make the whole message
  // unreadable to the running instance.
  const struct {
    const char* value;
    const char* carried;
  } cases[] = {{"plain-token_TIME1", "plain-token_TIME1"},
               {"with\nnewline", ""},
               {"\xff\xfe", ""},
               {"", ""}};
  for (const auto& c : cases) {
    ::setenv("XDG_ACTIVATION_TOKEN", c.value, 1);
    ::unsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(launch_activation_token(), c.carried) << c.value;
  }
  ::setenv("DESKTOP_STARTUP_ID", std::string(5000, 'x').c_str(), 1);
  EXPECT_EQ(launch_activation_token(), "");
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::unsetenv("DESKTOP_STARTUP_ID");
}

TEST_F(DeepLinkPlugins, CommandsAnswerAsOnADesktopWithoutRunTimeRegistration) {
  auto plugin = plugin_named("deep-link");
  ASSERT_TRUE(plugin);
  struct Case {
    std::string command;
    nlohmann::json args;
    bool ok;
    std::string body;  // JSON text of the answer
  } cases[] = {
      {"get_current", nlohmann::json::object(), true, "null"},
      {"register", {{"protocol", "pivlo"}}, false, R"("unsupported platform")"},
      {"unregister", {{"protocol", "pivlo"}}, false, R"("unsupported platform")"},
      {"is_registered", {{"protocol", "pivlo"}}, false, R"("unsupported platform")"},
  };
  std::vector<std::optional<command::Answer>> answers;
  // Commands run on workers in the app; here, straight from the running app's main thread.
  backend_->on_ready_ = [&](shell::MainThread) {
    for (const auto& c : cases) {
      command::Invocation invocation{
          .plugin = "deep-link",
          .command = c.command,
          .identifier = "plugin:deep-link|" + c.command,
          .payload = c.args,
          .headers = {},
          .window_label = "main",
          .webview_label = "main",
          .origin = "https://app.pivlo.io/",
          .grants = nullptr,
          .responder = command::Responder([&answers](command::Answer a) { answers.push_back(a); })};
      plugin->commands.at(c.command)(std::move(invocation));
    }
    app_->exit(0);
  };
  app_->run(&app_lib::on_run_event);

  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& c = cases[i];
    ASSERT_TRUE(answers[i].has_value()) << c.command;
    EXPECT_EQ(answers[i]->ok, c.ok) << c.command;
    auto* text = std::get_if<std::string>(&answers[i]->body);
    ASSERT_NE(text, nullptr) << c.command;
    EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(c.body)) << c.command;
  }
}

}  // namespace
}  // namespace pivlo
