/*
 * Exercises AccessAuthority end to end. Grant tables resolved against the production address, a
 * scheme registry and an optional frontend URL are combined in the Authority wrapper. decide,
 * classify_call_origin, resolve_grants and the scope-entry accessors are then checked against
 * tables of cases. Whether a call counts as local or remote decides which grants can admit it. The
 * scope tests count converter calls to show that converted entries are reused, and a threaded test
 * calls decide concurrently on one authority.
 */
#include "access/access_authority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "access/grant_resolution.h"

namespace pivlo::access {
namespace {

// Fails the current test on an unparsable literal but still returns an empty Url, so a bad case is
// reported instead of stopping the run.
url::Url parsed(const char* text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

const url::Url kProduction = parsed("https://app.pivlo.io/");

// The shell's registry as the running application fills it.
std::unique_ptr<CustomSchemeRegistry> shell_registry() {
  auto registry =
      std::make_unique<CustomSchemeRegistry>(std::initializer_list<std::string>{"ipc", "shell"});
  return registry;
}

// registry_ is declared before authority_, so it is constructed first and *registry_ is valid in
// authority_'s initializer; it is also destroyed after authority_.
class Authority {
 public:
  Authority(std::optional<url::Url> frontend, std::unique_ptr<CustomSchemeRegistry> registry,
            AccessTables tables)
      : registry_(std::move(registry)),
        authority_(std::move(tables), std::move(frontend), AccessAuthority::shell_content_address(),
                   *registry_) {}
  // Tests reach the AccessAuthority through -> or take a reference to it with
  // *authority.operator->().
  const AccessAuthority* operator->() const { return &authority_; }

 private:
  std::unique_ptr<CustomSchemeRegistry> registry_;
  AccessAuthority authority_;
};

AccessTables app_tables() {
  auto tables = resolve_grant_tables(kProduction);
  EXPECT_TRUE(tables) << tables.error();
  return std::move(*tables);
}

// --- Decisions -----------------------------------------------------------

enum class Outcome { Plugin, AppCommand, Refused };

// Cases are built positionally, so the field order is the order of the braces in the tables below;
// omitted fields default to no plugin, no grants and a call from the main window and webview.
struct DecisionCase {
  const char* name;
  const char* command;
  const char* call_url;
  Outcome outcome;
  const char* plugin = "";        // Plugin
  const char* command_name = "";  // Plugin
  std::size_t grants = 0;         // Plugin / AppCommand
  bool remote_grant = false;      // the admitted grant is the remote one
  const char* window = "main";
  const char* webview = "main";
};

// A refusal must carry exactly the message "Command <identifier> not allowed by ACL". An admission
// must split the identifier into plugin and command, or keep it whole for application commands,
// and carry the expected number of grants.
void check(const AccessAuthority& authority, const DecisionCase& c) {
  SCOPED_TRACE(c.name);
  const AccessDecision decision =
      authority.decide(c.command, c.window, c.webview, parsed(c.call_url));
  switch (c.outcome) {
    case Outcome::Refused: {
      const auto* refused = std::get_if<Refused>(&decision);
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->message, std::string("Command ") + c.command + " not allowed by ACL");
      break;
    }
    case Outcome::Plugin:
    case Outcome::AppCommand: {
      const auto* admitted = std::get_if<Admitted>(&decision);
      // The streamed message is only evaluated when the assertion fails, that is, when the
      // decision is not Admitted.
      ASSERT_TRUE(admitted) << std::get<Refused>(decision).message;
      if (c.outcome == Outcome::AppCommand) {
        EXPECT_FALSE(admitted->plugin);
        EXPECT_EQ(admitted->command, c.command);
      } else {
        ASSERT_TRUE(admitted->plugin);
        EXPECT_EQ(*admitted->plugin, c.plugin);
        EXPECT_EQ(admitted->command, c.command_name);
      }
      ASSERT_EQ(admitted->grants.size(), c.grants);
      // Which grant admitted the call, local or remote, is only checked when exactly one grant is
      // expected.
      if (c.grants == 1) {
        EXPECT_EQ(std::holds_alternative<RemoteOrigin>(admitted->grants[0].origin), c.remote_grant);
      }
      break;
    }
  }
}

// The path, query and fragment are there to show they play no part in whether the call is local.
constexpr const char* kApp = "https://app.pivlo.io/board?x=1#top";

// Release build: the frontend address is the production address.
TEST(Decide, ReleaseBuild) {
  Authority authority(kProduction, shell_registry(), app_tables());
  // Plugin and command names are case-sensitive, and exactly one bar followed by a non-empty
  // command name is accepted. A prefix spelled Plugin: is not recognised, so the whole string is
  // an application command, which local pages may call and remote pages may not. The channel fetch
  // command is admitted with no grants from any origin. Window labels match case-sensitively,
  // while a matching window with a different webview label is still admitted. The ipc and shell
  // URLs count as local.
  const DecisionCase cases[] = {
      {"notify from the hosted app", "plugin:notification|notify", kApp, Outcome::Plugin,
       "notification", "notify", 1},
      {"attention from the hosted app", "plugin:window|request_user_attention", kApp,
       Outcome::Plugin, "window", "request_user_attention", 1},
      {"window default set", "plugin:window|title", kApp, Outcome::Plugin, "window", "title", 1},
      {"tray is granted (no service is the bridge's answer)", "plugin:tray|new", kApp,
       Outcome::Plugin, "tray", "new", 1},
      {"set_focus", "plugin:window|set_focus", kApp, Outcome::Refused},
      {"show", "plugin:window|show", kApp, Outcome::Refused},
      {"opener", "plugin:opener|open_url", kApp, Outcome::Refused},
      {"deep link", "plugin:deep-link|get_current", kApp, Outcome::Refused},
      {"log", "plugin:log|log", kApp, Outcome::Refused},
      {"plugin in other case", "plugin:Notification|notify", kApp, Outcome::Refused},
      {"command in other case", "plugin:notification|Notify", kApp, Outcome::Refused},
      {"prefix in other case is an application command", "Plugin:notification|notify", kApp,
       Outcome::AppCommand},
      {"extra bar piece", "plugin:notification|notify|again", kApp, Outcome::Refused},
      {"trailing bar", "plugin:notification|notify|", kApp, Outcome::Refused},
      {"no command name", "plugin:notification", kApp, Outcome::Refused},
      {"empty command name", "plugin:notification|", kApp, Outcome::Refused},
      {"core key as plugin", "plugin:core:window|title", kApp, Outcome::Refused},
      {"other window", "plugin:notification|notify", kApp, Outcome::Refused, "", "", 0, false,
       "settings", "settings"},
      {"window label case", "plugin:notification|notify", kApp, Outcome::Refused, "", "", 0, false,
       "Main", "Main"},
      {"window matches, webview does not", "plugin:notification|notify", kApp, Outcome::Plugin,
       "notification", "notify", 1, false, "main", "inner"},
      {"application command, local", "greet", kApp, Outcome::AppCommand},
      {"empty identifier, local", "", kApp, Outcome::AppCommand},
      {"application command, remote", "greet", "https://evil.example/", Outcome::Refused},
      {"channel fetch, local", "plugin:__SHELL_CHANNEL__|fetch", kApp, Outcome::Plugin,
       "__SHELL_CHANNEL__", "fetch", 0},
      {"channel fetch, remote", "plugin:__SHELL_CHANNEL__|fetch", "https://evil.example/",
       Outcome::Plugin, "__SHELL_CHANNEL__", "fetch", 0},
      {"dev server is remote", "plugin:notification|notify", "http://localhost:5173/",
       Outcome::Refused},
      {"production host over http", "plugin:notification|notify", "http://app.pivlo.io/",
       Outcome::Refused},
      {"internal bridge scheme is local", "plugin:notification|notify",
       "ipc://localhost/plugin%3Anotification%7Cnotify", Outcome::Plugin, "notification", "notify",
       1},
      {"shell content is local", "plugin:window|title", "shell://localhost/", Outcome::Plugin,
       "window", "title", 1},
  };
  for (const auto& c : cases) check(*authority.operator->(), c);
}

// A build whose frontend is elsewhere: the production host is then a remote page.
TEST(Decide, RemoteProductionPages) {
  // With the dev server as frontend, the production host is remote, so only grants with a remote
  // origin can admit its calls, and the dev server's own pages are local.
  Authority authority(parsed("http://localhost:5173/"), shell_registry(), app_tables());
  // Commands granted only locally are refused from production pages. The remote grant needs https,
  // the exact host and the default port, and it still checks the window label. The Plugin:
  // spelling is an application command here, which remote pages may not call.
  const DecisionCase cases[] = {
      {"notify through the remote grant", "plugin:notification|notify", kApp, Outcome::Plugin,
       "notification", "notify", 1, true},
      {"attention through the remote grant", "plugin:window|request_user_attention",
       "https://app.pivlo.io/", Outcome::Plugin, "window", "request_user_attention", 1, true},
      {"local-only command", "plugin:window|title", kApp, Outcome::Refused},
      {"tray is local-only", "plugin:tray|new", kApp, Outcome::Refused},
      {"http", "plugin:window|request_user_attention", "http://app.pivlo.io/", Outcome::Refused},
      {"other host", "plugin:notification|notify", "https://app.pivlo.io.evil.example/",
       Outcome::Refused},
      {"prefix in other case, remote", "Plugin:notification|notify", kApp, Outcome::Refused},
      {"other port", "plugin:notification|notify", "https://app.pivlo.io:8443/", Outcome::Refused},
      {"remote page, wrong window", "plugin:notification|notify", kApp, Outcome::Refused, "", "", 0,
       false, "other", "other"},
      {"the frontend itself is local", "plugin:window|title", "http://localhost:5173/x",
       Outcome::Plugin, "window", "title", 1},
  };
  for (const auto& c : cases) check(*authority.operator->(), c);
}

// --- Origin classification -----------------------------------------------

struct OriginCase {
  // The URL to classify.
  const char* url;
  // Whether classify_call_origin should report the URL as local.
  bool local;
};

// For remote results, also checks that the RemoteCall keeps a URL equal to the parsed input.
void expect_origins(const AccessAuthority& authority, std::initializer_list<OriginCase> cases) {
  for (const auto& c : cases) {
    const url::Url u = parsed(c.url);
    const CallOrigin origin = authority.classify_call_origin(u);
    EXPECT_EQ(std::holds_alternative<LocalCall>(origin), c.local) << c.url;
    if (const auto* remote = std::get_if<RemoteCall>(&origin)) {
      EXPECT_EQ(remote->url, u);
    }
  }
}

TEST(ClassifyCallOrigin, WithFrontendAndShellSchemes) {
  // Local pages are those on the frontend origin, compared by scheme, host and port, plus every
  // URL whose scheme is in the registry, whatever its host or path.
  Authority authority(kProduction, shell_registry(), app_tables());
  // Userinfo and the path are ignored. A different port, scheme or host is remote, including a
  // host that only starts with the frontend's, and so are data, about and file URLs.
  expect_origins(*authority.operator->(),
                 {
                     {"https://app.pivlo.io/", true},
                     {"https://app.pivlo.io/other/path?q=1#f", true},
                     {"https://app.pivlo.io:443/", true},  // the default port is no port
                     {"https://user:pw@app.pivlo.io/", true},
                     {"https://app.pivlo.io:8443/", false},
                     {"http://app.pivlo.io/", false},
                     {"https://api.pivlo.io/", false},
                     {"https://app.pivlo.io.evil.example/", false},
                     {"http://localhost:5173/", false},
                     {"shell://localhost/", true},
                     {"shell://localhost/any/page", true},
                     {"ipc://localhost/plugin%3Awindow%7Ctitle", true},
                     {"ipc://whatever/", true},
                     {"IPC://x/", true},  // schemes are parsed to lower case
                     {"data:text/html,hi", false},
                     {"about:blank", false},
                     {"file:///etc/passwd", false},
                 });
}

TEST(ClassifyCallOrigin, RulesApplyInOrder) {
  // Without registered schemes only the shell address and the frontend are local.
  Authority authority(kProduction, std::make_unique<CustomSchemeRegistry>(), app_tables());
  // The shell address must match exactly. Because shell is not registered here, an upper-case
  // host, another host and a URL with no host are all remote, and so is ipc.
  expect_origins(*authority.operator->(),
                 {
                     {"shell://localhost/", true},
                     {"shell://LOCALHOST/x", false},  // opaque hosts keep case
                     {"shell://other/", false},
                     {"shell:localhost", false},  // no domain
                     {"ipc://localhost/", false},
                     {"https://app.pivlo.io/x", true},
                 });
}

// With no frontend and no registered schemes, the shell content address is the only local origin,
// so the production host becomes remote.
TEST(ClassifyCallOrigin, WithoutFrontendTheShellAddressStandsIn) {
  Authority authority(std::nullopt, std::make_unique<CustomSchemeRegistry>(), app_tables());
  expect_origins(*authority.operator->(), {
                                              {"shell://localhost/", true},
                                              {"shell://localhost/page?x#y", true},
                                              {"https://app.pivlo.io/", false},
                                          });
}

TEST(ClassifyCallOrigin, OnlyTheRegisteredSchemesAreServedLocally) {
  Authority without(kProduction, std::make_unique<CustomSchemeRegistry>(), app_tables());
  expect_origins(*without.operator->(), {{"asset://localhost/x", false}});
  // Registering asset makes its URLs local, while ipc, now unregistered, stops being local.
  Authority with(
      kProduction,
      std::make_unique<CustomSchemeRegistry>(std::initializer_list<std::string>{"asset"}),
      app_tables());
  expect_origins(*with.operator->(), {{"asset://localhost/x", true}, {"ipc://localhost/", false}});
}

// --- Resolution and scopes -----------------------------------------------

TEST(ResolveGrants, CopiesOutTheAdmittingGrants) {
  // A successful result lists the grants that admitted the command: the local grant for LocalCall,
  // and for RemoteCall the remote grant whose pattern source is the production origin.
  Authority authority(parsed("http://localhost:5173/"), shell_registry(), app_tables());
  const auto local =
      authority->resolve_grants("plugin:notification|notify", "main", "main", LocalCall{});
  ASSERT_TRUE(local);
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>((*local)[0].origin));
  const auto remote = authority->resolve_grants("plugin:notification|notify", "main", "main",
                                                RemoteCall{parsed("https://app.pivlo.io/")});
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->size(), 1u);
  EXPECT_EQ(std::get<RemoteOrigin>((*remote)[0].origin).source, "https://app.pivlo.io");
  // An origin no remote pattern matches, or a command with no grant, gives a false result.
  EXPECT_FALSE(authority->resolve_grants("plugin:notification|notify", "main", "main",
                                         RemoteCall{parsed("https://other.example/")}));
  EXPECT_FALSE(authority->resolve_grants("plugin:opener|open_url", "main", "main", LocalCall{}));
}

// The production tables carry no command or global scopes, so both accessors return empty allow
// and deny lists.
TEST(ResolveGrants, AppTablesHaveNoScopes) {
  Authority authority(kProduction, shell_registry(), app_tables());
  const auto grants = authority->resolve_grants("plugin:window|title", "main", "main", LocalCall{});
  ASSERT_TRUE(grants);
  const auto command = authority->command_scope_entries(*grants);
  EXPECT_TRUE(command.allow.empty() && command.deny.empty());
  const auto global = authority->global_scope_entries("opener");
  EXPECT_TRUE(global.allow.empty() && global.deny.empty());
}

// Wraps the given group objects in a {"groups": [...]} document and resolves it against the
// shipped permission catalogue and the production address.
AccessTables custom_tables(const std::string& groups) {
  auto catalogue = load_permission_catalogue();
  EXPECT_TRUE(catalogue);
  auto tables = resolve_grant_tables(*catalogue, R"({"groups": [)" + groups + "]}", kProduction);
  EXPECT_TRUE(tables) << tables.error();
  return std::move(*tables);
}

TEST(ResolveGrants, DenyEntriesRefuseMatchingOrigins) {
  // Group one allows show and hide both locally and for the production host. Group two denies show
  // only for remote production calls, and group three denies hide only for local calls, in any
  // window. So a deny refuses just the origins of its own group: show passes locally but not
  // remotely, and hide does the reverse.
  Authority authority(
      parsed("http://localhost:5173/"), shell_registry(),
      custom_tables(
          R"({"local": true, "remote": ["https://{production_host}"], "windows": ["main"], "webviews": [], "permissions": ["core:window:allow-show", "core:window:allow-hide"]},
             {"local": false, "remote": ["https://{production_host}"], "windows": ["main"], "webviews": [], "permissions": ["core:window:deny-show"]},
             {"local": true, "remote": [], "windows": ["*"], "webviews": [], "permissions": ["core:window:deny-hide"]})"));
  EXPECT_TRUE(authority->resolve_grants("plugin:window|show", "main", "main", LocalCall{}));
  EXPECT_FALSE(authority->resolve_grants("plugin:window|show", "main", "main",
                                         RemoteCall{parsed("https://app.pivlo.io/")}));
  EXPECT_FALSE(authority->resolve_grants("plugin:window|hide", "main", "main", LocalCall{}));
  EXPECT_TRUE(authority->resolve_grants("plugin:window|hide", "main", "main",
                                        RemoteCall{parsed("https://app.pivlo.io/")}));
}

TEST(ScopeEntries, ConvertedOncePerScopeAndType) {
  // opener:default brings a global opener scope with four URL allow entries.
  Authority authority(
      kProduction, shell_registry(),
      custom_tables(
          R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["opener:default"]})"));
  // Counts every converter call. Three rounds still total four, one per entry, so the converted
  // list is built once and then reused.
  int conversions = 0;
  auto to_url = [&](const ScopeValue& v) -> std::expected<std::string, std::string> {
    ++conversions;
    if (!v.is_object() || !v.contains("url")) return std::unexpected("not a url entry");
    return v["url"].get<std::string>();
  };
  for (int round = 0; round < 3; ++round) {
    const auto entries = authority->global_scope_entries<std::string>("opener", to_url);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(entries->deny.empty());
  }
  EXPECT_EQ(conversions, 4);
  // The raw form is another type: its own cache entry.
  EXPECT_EQ(authority->global_scope_entries("opener").allow.size(), 4u);
  // A plugin with no global scope gives empty lists.
  EXPECT_TRUE(authority->global_scope_entries("window").allow.empty());
}

TEST(ScopeEntries, FailedConversionFailsTheCall) {
  Authority authority(
      kProduction, shell_registry(),
      custom_tables(
          R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["opener:allow-default-urls"]})"));
  auto reject = [](const ScopeValue&) -> std::expected<int, std::string> {
    return std::unexpected("bad scope");
  };
  // The converter's error string becomes the call's error instead of a partial list.
  const auto entries = authority->global_scope_entries<int>("opener", reject);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), "bad scope");
}

TEST(Decide, SafeFromManyThreads) {
  // Four threads share one authority and each runs 2000 rounds of three decisions. wrong counts
  // every round whose outcomes differ from the expected ones: remote notify admitted, remote title
  // refused, local title admitted.
  Authority authority(parsed("http://localhost:5173/"), shell_registry(), app_tables());
  const url::Url remote = parsed("https://app.pivlo.io/");
  const url::Url local = parsed("http://localhost:5173/");
  std::vector<std::thread> threads;
  // Atomic because all four threads increment it.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const auto a = authority->decide("plugin:notification|notify", "main", "main", remote);
        const auto b = authority->decide("plugin:window|title", "main", "main", remote);
        const auto c = authority->decide("plugin:window|title", "main", "main", local);
        if (!std::holds_alternative<Admitted>(a) || !std::holds_alternative<Refused>(b) ||
            !std::holds_alternative<Admitted>(c))
          ++wrong;
      }
    });
  }
  // All threads are joined before the counter is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace pivlo::access

namespace pivlo::access {
namespace {

// A vocabulary with a scoped command permission, which the application's own lacks.
TEST(ScopeEntries, CommandScopesFollowGrantOrder) {
  // A hand-written catalogue with one key, fs, whose only command, read, is reachable through two
  // scoped permissions and the plain allow-read.
  auto catalogue = parse_permission_catalogue(R"({"keys": [{
      "key": "fs", "commands": ["read"], "default": [],
      "extra": [{"identifier": "read-home", "allow": ["read"], "scope_allow": ["$HOME/*"], "scope_deny": ["$HOME/.ssh/*"]},
                {"identifier": "read-tmp", "allow": ["read"], "scope_allow": ["/tmp/*"]}]}]})");
  ASSERT_TRUE(catalogue) << catalogue.error();
  auto tables = resolve_grant_tables(
      *catalogue,
      R"({"groups": [{"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["fs:read-home", "fs:read-tmp", "fs:allow-read"]}]})",
      kProduction);
  ASSERT_TRUE(tables) << tables.error();
  // Each scoped permission gets its own command scope, and allow-read adds none.
  EXPECT_EQ(tables->command_scopes.size(), 2u);
  Authority authority(kProduction, shell_registry(), std::move(*tables));
  const auto grants = authority->resolve_grants("plugin:fs|read", "main", "main", LocalCall{});
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 3u);  // one grant per permission, the unscoped one last
  EXPECT_FALSE((*grants)[2].scope_id);
  // Three conversions over two rounds: two allow entries and one deny entry, converted once and
  // then reused.
  int conversions = 0;
  auto as_text = [&](const ScopeValue& v) -> std::expected<std::string, std::string> {
    ++conversions;
    return v.get<std::string>();
  };
  for (int round = 0; round < 2; ++round) {
    const auto entries = authority->command_scope_entries<std::string>(*grants, as_text);
    ASSERT_TRUE(entries);
    // Allow entries come in grant order, read-home before read-tmp, and the unscoped grant adds
    // nothing.
    EXPECT_EQ(entries->allow, (std::vector<std::string>{"$HOME/*", "/tmp/*"}));
    EXPECT_EQ(entries->deny, (std::vector<std::string>{"$HOME/.ssh/*"}));
  }
  EXPECT_EQ(conversions, 3);
  // With no grants there is nothing to collect, so the lists are empty.
  EXPECT_TRUE(authority->command_scope_entries(std::vector<CommandGrant>{}).allow.empty());
}

}  // namespace
}  // namespace pivlo::access
