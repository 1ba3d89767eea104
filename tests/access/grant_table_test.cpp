/*
 * Pins down the grant tables that the production configuration resolves to, and how
 * resolve_grant_tables treats remote patterns and hand-written groups. The fixture resolves the
 * shipped tables for each test. The expected command sets are built as plugin:<name>|<command>
 * identifiers and compared with the grant map, where local-only commands have one grant and the
 * rest add a second, remote one. CustomGrants resolves ad hoc group lists against the shipped
 * catalogue to show failed resolutions, the scope and deny tables, and deduplication.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "access/grant_resolution.h"

namespace pivlo::access {
namespace {

// The frontend address every resolution in this file is made against.
url::Url production() {
  auto parsed = url::parse("https://app.pivlo.io/");
  EXPECT_TRUE(parsed);
  return *parsed;
}

// Builds full identifiers: ("event", {"emit"}) gives {"plugin:event|emit"}.
std::set<std::string> identifiers(const char* plugin, std::initializer_list<const char*> commands) {
  std::set<std::string> out;
  for (const char* c : commands) out.insert(std::string("plugin:") + plugin + "|" + c);
  return out;
}

// Set union, so an identifier that appears in several parts is kept once.
std::set<std::string> merged(std::initializer_list<std::set<std::string>> parts) {
  std::set<std::string> out;
  for (const auto& p : parts) out.insert(p.begin(), p.end());
  return out;
}

class GrantTableTest : public testing::Test {
 protected:
  // An ASSERT inside SetUp stops the test before its body runs if resolution fails.
  void SetUp() override {
    auto resolved = resolve_grant_tables(production());
    ASSERT_TRUE(resolved) << resolved.error();
    tables_ = std::move(*resolved);
  }
  AccessTables tables_;
};

TEST_F(GrantTableTest, HoldsExactlyTheGrantedCommands) {
  const std::set<std::string> local_only = merged({
      identifiers("app",
                  {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "shell_version", "version"}),
      identifiers("event", {"emit", "emit_to", "listen", "unlisten"}),
      identifiers("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
      identifiers("menu", {"append",
                           "create_default",
                           "get",
                           "insert",
                           "is_checked",
                           "is_enabled",
                           "items",
                           "new",
                           "popup",
                           "prepend",
                           "remove",
                           "remove_at",
                           "set_accelerator",
                           "set_as_app_menu",
                           "set_as_help_menu_for_nsapp",
                           "set_as_window_menu",
                           "set_as_windows_menu_for_nsapp",
                           "set_checked",
                           "set_enabled",
                           "set_icon",
                           "set_text",
                           "text"}),
      identifiers("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                           "resolve", "resolve_directory"}),
      identifiers("resources", {"close"}),
      identifiers("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                           "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                           "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
      identifiers("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                              "webview_size"}),
      identifiers("window", {"activity_name",
                             "available_monitors",
                             "current_monitor",
                             "cursor_position",
                             "get_all_windows",
                             "inner_position",
                             "inner_size",
                             "internal_toggle_maximize",
                             "is_always_on_top",
                             "is_closable",
                             "is_decorated",
                             "is_enabled",
                             "is_focused",
                             "is_fullscreen",
                             "is_maximizable",
                             "is_maximized",
                             "is_minimizable",
                             "is_minimized",
                             "is_resizable",
                             "is_visible",
                             "monitor_from_point",
                             "outer_position",
                             "outer_size",
                             "primary_monitor",
                             "scale_factor",
                             "scene_identifier",
                             "theme",
                             "title"}),
  });
  const std::set<std::string> local_and_remote = merged({
      identifiers("notification",
                  {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                   "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                   "permission_state", "register_action_types", "register_listener",
                   "remove_active", "request_permission", "show"}),
      identifiers("window", {"request_user_attention"}),
  });
  // These sizes pin the hand-written lists, because a duplicate entry would shrink the set and
  // show up here. 92 plus 17 gives the 109 map entries checked next.
  ASSERT_EQ(local_only.size(), 92u);
  ASSERT_EQ(local_and_remote.size(), 17u);

  EXPECT_EQ(tables_.grants.size(), 109u);
  std::set<std::string> seen_local_only, seen_both;
  for (const auto& [command, grants] : tables_.grants) {
    SCOPED_TRACE(command);
    ASSERT_FALSE(grants.empty());
    // Every command's first grant is the local one; a second entry, when present, must be the
    // production remote grant.
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin)) << "local grant first";
    for (const CommandGrant& grant : grants) {
      // Every grant is limited to the main window by a single pattern, with no webview patterns
      // and no scope.
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].source(), "main");
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_id);
    }
    // One grant means the command is local-only; any other count must be exactly two.
    if (grants.size() == 1) {
      seen_local_only.insert(command);
    } else {
      ASSERT_EQ(grants.size(), 2u);
      const auto* remote = std::get_if<RemoteOrigin>(&grants[1].origin);
      ASSERT_TRUE(remote);
      EXPECT_EQ(remote->source, "https://app.pivlo.io");
      seen_both.insert(command);
    }
  }
  // Comparing whole sets catches both missing and extra commands.
  EXPECT_EQ(seen_local_only, local_only);
  EXPECT_EQ(seen_both, local_and_remote);
}

TEST_F(GrantTableTest, OtherTablesAreEmpty) {
  // The production configuration has no denies or scopes, and application commands are not subject
  // to permissions.
  EXPECT_TRUE(tables_.denies.empty());
  EXPECT_TRUE(tables_.command_scopes.empty());
  EXPECT_TRUE(tables_.global_scopes.empty());
  EXPECT_FALSE(tables_.app_commands_have_permissions);
}

TEST_F(GrantTableTest, UngrantedCommandsHaveNoEntry) {
  // Includes commands that were never granted and malformed identifiers (a core: key, an
  // upper-case plugin and an extra bar piece). None of them has a map entry, because lookup is by
  // the exact identifier.
  for (const char* absent :
       {"plugin:window|set_focus", "plugin:window|show", "plugin:window|hide",
        "plugin:window|set_title", "plugin:app|app_hide", "plugin:app|default_window_icon",
        "plugin:webview|print", "plugin:opener|open_url", "plugin:opener|open_path",
        "plugin:opener|reveal_item_in_dir", "plugin:deep-link|get_current",
        "plugin:deep-link|register", "plugin:log|log", "plugin:core:window|title",
        "plugin:Window|title", "plugin:window|title|x"}) {
    EXPECT_FALSE(tables_.grants.contains(std::string_view(absent))) << absent;
  }
}

struct PatternCase {
  // The URL to test.
  const char* url;
  // Whether the remote pattern should admit the URL.
  bool matches;
};

TEST_F(GrantTableTest, ProductionOriginPatternAdmitsOnlyThatHostOverHttps) {
  // The second grant of notify is its remote one, as the previous test established.
  const auto& remote =
      std::get<RemoteOrigin>(tables_.grants.at("plugin:notification|notify")[1].origin);
  // The host compares without case, and the default port 443 counts as no port. The scheme must be
  // https and the host exact, with no subdomain or suffix. A URL that only contains the address in
  // its query does not match.
  const PatternCase cases[] = {
      {"https://app.pivlo.io/", true},
      {"https://app.pivlo.io", true},
      {"https://app.pivlo.io/projects/42/board", true},
      {"https://app.pivlo.io/?tab=1", true},
      {"https://app.pivlo.io/a/b?x=y#section", true},
      {"https://APP.pivlo.io/#", true},
      {"https://app.pivlo.io:443/x", true},
      {"https://app.pivlo.io:8443/", false},
      {"http://app.pivlo.io/", false},
      {"wss://app.pivlo.io/", false},
      {"https://pivlo.io/", false},
      {"https://api.app.pivlo.io/", false},
      {"https://app.pivlo.io.evil.example/", false},
      {"https://evil.example/?u=https://app.pivlo.io/", false},
      {"http://localhost:5173/", false},
  };
  for (const auto& c : cases) {
    const auto u = url::parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(remote.pattern.test(*u), c.matches) << c.url;
  }
}

TEST(RemotePattern, WildcardsFillEmptySearchHashAndRootPath) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  // An empty or root path, an empty search and an empty hash all become *, so a bare origin admits
  // every page on it; a given path or query is kept.
  const Case cases[] = {
      {"https://example.com", "*", "*", "*"},
      {"https://example.com/", "*", "*", "*"},
      {"https://example.com/?#", "*", "*", "*"},
      {"https://example.com/app/*", "/app/*", "*", "*"},
      {"https://example.com/x?q=1", "/x", "q=1", "*"},
  };
  for (const Case& c : cases) {
    auto pattern = compile_remote_pattern(c.text);
    ASSERT_TRUE(pattern) << c.text << ": " << pattern.error();
    EXPECT_EQ(pattern->pathname(), c.pathname) << c.text;
    EXPECT_EQ(pattern->search(), c.search) << c.text;
    EXPECT_EQ(pattern->hash(), c.hash) << c.text;
  }
  // A non-root path keeps restricting the pages.
  auto scoped = compile_remote_pattern("https://example.com/app/*");
  ASSERT_TRUE(scoped);
  // The wildcard search and hash accept any query and fragment under /app/.
  EXPECT_TRUE(scoped->test(*url::parse("https://example.com/app/x?y#z")));
  EXPECT_FALSE(scoped->test(*url::parse("https://example.com/other")));
}

// Grants authored in other ways than the application's, resolved against the real vocabulary.
class CustomGrants : public testing::Test {
 protected:
  // Uses the same wrapping as the authority tests: the groups go inside {"groups": [...]} and are
  // resolved against the production address.
  std::expected<AccessTables, std::string> resolve(const std::string& groups) {
    auto catalogue = load_permission_catalogue();
    EXPECT_TRUE(catalogue);
    return resolve_grant_tables(*catalogue, R"({"groups": [)" + groups + "]}", production());
  }
};

TEST_F(CustomGrants, FaultyPatternsOrNamesFailResolution) {
  // In order: an unclosed window class, an unclosed webview range, a malformed remote pattern, a
  // relative remote pattern, an unknown command permission, an unknown plugin, a permission
  // without a key, and a non-boolean local flag.
  const char* faulty[] = {
      R"({"local": true, "remote": [], "windows": ["[main"], "webviews": [], "permissions": ["core:default"]})",
      R"({"local": true, "remote": [], "windows": ["main"], "webviews": ["w[0-"], "permissions": ["core:default"]})",
      R"({"local": false, "remote": ["https://{production_host}/(("], "windows": ["main"], "webviews": [], "permissions": ["log:default"]})",
      R"({"local": false, "remote": ["/relative/only"], "windows": ["main"], "webviews": [], "permissions": ["log:default"]})",
      R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["core:window:allow-fly"]})",
      R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["nope:default"]})",
      R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["default"]})",
      R"({"local": "yes", "remote": [], "windows": ["main"], "webviews": [], "permissions": []})",
  };
  // Any one faulty group fails the whole resolution.
  for (const char* group : faulty) EXPECT_FALSE(resolve(group)) << group;
}

TEST_F(CustomGrants, ScopesAndDeniesLandInTheirTables) {
  // A single group that is local and has two remote patterns, two window patterns and one webview
  // pattern; it grants opener:default and denies show.
  auto tables = resolve(
      R"({"local": true, "remote": ["https://{production_host}", "https://*.pivlo.io"], "windows": ["main", "aux-*"], "webviews": ["wv"], "permissions": ["opener:default", "core:window:deny-show"]})");
  ASSERT_TRUE(tables) << tables.error();
  const auto& open_url = tables->grants.at("plugin:opener|open_url");
  ASSERT_EQ(open_url.size(), 3u);  // local, then the two patterns in order
  EXPECT_TRUE(std::holds_alternative<LocalOrigin>(open_url[0].origin));
  EXPECT_EQ(std::get<RemoteOrigin>(open_url[1].origin).source, "https://app.pivlo.io");
  EXPECT_EQ(std::get<RemoteOrigin>(open_url[2].origin).source, "https://*.pivlo.io");
  // Each grant carries all of the group's window and webview patterns.
  EXPECT_EQ(open_url[0].window_patterns.size(), 2u);
  EXPECT_EQ(open_url[0].webview_patterns.size(), 1u);
  // opener:default covers reveal_item_in_dir but not open_path.
  EXPECT_TRUE(tables->grants.contains(std::string_view("plugin:opener|reveal_item_in_dir")));
  EXPECT_FALSE(tables->grants.contains(std::string_view("plugin:opener|open_path")));
  // The default URLs name no command: a global scope of the plugin.
  ASSERT_TRUE(tables->global_scopes.contains("opener"));
  EXPECT_EQ(tables->global_scopes.at("opener").allow.size(), 4u);
  // The default URL list names no command, so no command scope is made.
  EXPECT_TRUE(tables->command_scopes.empty());
  ASSERT_TRUE(tables->denies.contains(std::string_view("plugin:window|show")));
  // There are three denies, one per origin of the group (local plus the two remote patterns), and
  // the denied command gets no grant.
  EXPECT_EQ(tables->denies.at("plugin:window|show").size(), 3u);
  EXPECT_FALSE(tables->grants.contains(std::string_view("plugin:window|show")));
}

TEST_F(CustomGrants, PermissionReachedTwiceGrantsOnce) {
  // notification:default already includes notify, so adding allow-notify makes no second grant:
  // there are 16 commands, and notify has one grant.
  auto tables = resolve(
      R"({"local": true, "remote": [], "windows": ["main"], "webviews": [], "permissions": ["notification:default", "notification:allow-notify"]})");
  ASSERT_TRUE(tables) << tables.error();
  EXPECT_EQ(tables->grants.size(), 16u);
  EXPECT_EQ(tables->grants.at("plugin:notification|notify").size(), 1u);
}

}  // namespace
}  // namespace pivlo::access
