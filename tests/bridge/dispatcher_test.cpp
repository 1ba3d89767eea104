/*
 * Tests Dispatcher::on_message. It checks the invoke key, asks the access gate about the
 * identifier, finds the plugin and command through the Environment, runs the command on a spawned
 * worker, and reports one Answer to the callback. The fixture registers an echo plugin with
 * commands that echo, throw and never answer. Its spawn starts real threads and keeps them, so
 * join() can wait for every command before the answers are read. Each test builds a fresh fixture,
 * so no workers or answers carry over between calls.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "access/command_identifier.h"
#include "base/guarded.h"
#include "bridge/dispatcher.h"

namespace pivlo::bridge {
namespace {

constexpr const char* kKey = "Zk0123456789abcdefgh";

// Admits everything, as a table granting every command would.
access::AccessDecision admit_all(std::string_view identifier, std::string_view, std::string_view,
                                 const url::Url&) {
  // An identifier with a plugin prefix is admitted as that plugin and command. Anything else is
  // admitted as a bare command with no plugin.
  const auto split = access::split_plugin_command(identifier);
  if (!split) return access::Admitted{std::nullopt, std::string(identifier), {}};
  return access::Admitted{std::string(split->plugin), std::string(split->command), {}};
}

struct DispatchFixture {
  command::Plugin echo;
  std::vector<std::thread> workers;
  Guarded<std::vector<command::Answer>> answers;
  std::thread::id caller = std::this_thread::get_id();
  // Replaced in the constructor body once the environment is built, because its lambdas refer to
  // echo and workers through this.
  Dispatcher dispatcher{InvokeKey::from_text("x"), {}};

  explicit DispatchFixture(AccessGate gate = admit_all) {
    echo.name = "echo";
    echo.commands["echo"] = [this](command::Invocation inv) {
      // Shows the command runs on a worker thread, not on the thread that called on_message.
      EXPECT_NE(std::this_thread::get_id(), caller);
      inv.responder.resolve(nlohmann::json{{"payload", std::get<nlohmann::json>(inv.payload)},
                                           {"command", inv.command},
                                           {"plugin", inv.plugin},
                                           {"webview", inv.webview_label},
                                           {"origin", inv.origin}});
      // Because only_answer requires exactly one answer, this extra resolve passing would fail the
      // test.
      inv.responder.resolve_null();  // a second answer is ignored
    };
    echo.commands["throws"] = [](command::Invocation) { throw std::runtime_error("kaput"); };
    // Never resolves, so the dispatcher itself must answer once the command returns.
    echo.commands["drops"] = [](command::Invocation) {};
    Dispatcher::Environment env;
    env.find_plugin = [this](std::string_view name) -> const command::Plugin* {
      return name == "echo" ? &echo : nullptr;
    };
    env.spawn = [this](std::function<void()> task) { workers.emplace_back(std::move(task)); };
    env.gate = std::move(gate);
    dispatcher = Dispatcher(InvokeKey::from_text(kKey), std::move(env));
  }
  ~DispatchFixture() { join(); }
  void join() {
    for (auto& t : workers)
      if (t.joinable()) t.join();
  }

  // Returns on_message's result, which is false when the message is dropped before any command
  // runs.
  bool call(std::string identifier, std::string key = kKey) {
    Call c;
    c.identifier = std::move(identifier);
    c.invoke_key = std::move(key);
    c.body = nlohmann::json{{"n", 1}};
    c.origin = *url::parse("http://127.0.0.1:1/page");
    return dispatcher.on_message(std::move(c), "main", "main", [this](command::Answer a) {
      answers.lock()->push_back(std::move(a));
    });
  }
  // The single answer given so far, as "ok:<json>" or "error:<json>".
  std::string only_answer() {
    // Joining first means every worker has finished writing its answer before the list is read.
    join();
    auto all = answers.lock();
    if (all->size() != 1) return "answers: " + std::to_string(all->size());
    const auto& a = all->front();
    return std::string(a.ok ? "ok:" : "error:") + std::get<std::string>(a.body);
  }
};

TEST(Dispatcher, RunsAdmittedCommandsOnAWorker) {
  DispatchFixture f;
  ASSERT_TRUE(f.call("plugin:echo|echo"));
  EXPECT_EQ(f.only_answer(),
            R"(ok:{"command":"echo","origin":"http://127.0.0.1:1/page","payload":{"n":1},)"
            R"("plugin":"echo","webview":"main"})");
}

// "plugin:echo" has no command part, so the command name is empty, hence the doubled space. A bare
// "save_file" is looked up as a command and not found.
TEST(Dispatcher, FailureTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:nope|x", R"(error:"plugin nope not found")"},
      {"plugin:echo|nope", R"(error:"Command nope not found")"},
      {"plugin:echo", R"(error:"Command  not found")"},
      {"save_file", R"(error:"Command save_file not found")"},
      {"plugin:echo|throws", R"(error:"kaput")"},
      {"plugin:echo|drops", R"(error:"command ended without an answer")"},
  };
  for (const auto& [identifier, answer] : cases) {
    DispatchFixture f;
    ASSERT_TRUE(f.call(identifier));
    EXPECT_EQ(f.only_answer(), answer) << identifier;
  }
}

// With a null gate every identifier is refused except the channel fetch command, which passes the
// gate and then fails only at plugin lookup.
TEST(Dispatcher, WithoutTablesOnlyTheChannelFetchPasses) {
  DispatchFixture f(nullptr);
  ASSERT_TRUE(f.call("plugin:echo|echo"));
  EXPECT_EQ(f.only_answer(), R"(error:"Command plugin:echo|echo not allowed by ACL")");

  DispatchFixture fetch(nullptr);
  ASSERT_TRUE(fetch.call("plugin:__SHELL_CHANNEL__|fetch"));
  // Admitted; this fixture has no channel plugin registered.
  EXPECT_EQ(fetch.only_answer(), R"(error:"plugin __SHELL_CHANNEL__ not found")");
}

// A wrong key returns false, spawns no worker and gives no answer. It logs exactly one stderr
// line, and that line contains neither the supplied key nor the expected key.
TEST(Dispatcher, WrongKeyIsDroppedWithOneLineNamingNoKey) {
  DispatchFixture f;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.call("plugin:echo|echo", "wrong-key-0123456789"));
  const std::string err = testing::internal::GetCapturedStderr();
  f.join();
  EXPECT_TRUE(f.answers.lock()->empty());
  EXPECT_TRUE(f.workers.empty());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_NE(err.find("invoke key did not match"), std::string::npos);
  EXPECT_EQ(err.find("wrong-key"), std::string::npos);
  EXPECT_EQ(err.find(kKey), std::string::npos);
}

}  // namespace
}  // namespace pivlo::bridge
