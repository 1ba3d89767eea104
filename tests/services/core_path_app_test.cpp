// The path resolver, the path and app plugins, and the core plugin set.
#include <gtest/gtest.h>

#include <map>

#include "config/built_in_context.h"
#include "core_test_host.h"
#include "services/core/core_plugins.h"
#include "services/core/path_resolver.h"
#include "shell/app.h"

namespace pivlo::services::core::test {
namespace {

using nlohmann::json;

// Each case names an operation, its inputs and the expected text. The table pins down edge
// behaviour: normalize keeps a trailing slash and leading `..` on relative paths but drops `..` at
// the root, join skips empty segments, and an empty result becomes `.`. extname drops the dot and
// gives an empty string for dotfiles and a trailing dot.
TEST(PathText, Operations) {
  struct Case {
    const char* op;
    std::vector<std::string> in;
    const char* out;
  };
  const Case cases[] = {
      {"normalize", {""}, "."},
      {"normalize", {"/a//b/./c/.."}, "/a/b"},
      {"normalize", {"a/b/"}, "a/b/"},
      {"normalize", {"../../a/../b"}, "../../b"},
      {"normalize", {"/../.."}, "/"},
      {"normalize", {"./"}, "./"},
      {"join", {"a", "", "b/", "../c"}, "a/c"},
      {"join", {"/a", "/b"}, "/a/b"},
      {"join", {}, "."},
      {"join", {"", ""}, "."},
      {"resolve", {"a", "/b", "c/.."}, "/b"},
      {"resolve", {"x/y/"}, "/work/x/y"},
      {"resolve", {}, "/work"},
      {"resolve", {"/"}, "/"},
      {"dirname", {"/a/b/"}, "/a"},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"a"}, "."},
      {"dirname", {"/"}, "/"},
      {"dirname", {"a//b"}, "a"},
      {"dirname", {""}, "."},
      {"basename", {"/a/b.txt/"}, "b.txt"},
      {"basename", {"/a/b.txt", ".txt"}, "b"},
      {"basename", {"/a/.txt", ".txt"}, ".txt"},
      {"basename", {"/"}, ""},
      {"extname", {"/a/file.tar.gz"}, "gz"},
      {"extname", {"/a/.profile"}, ""},
      {"extname", {"/a.d/file"}, ""},
      {"extname", {"file."}, ""},
  };
  for (const auto& c : cases) {
    std::string op = c.op;
    // The trace prints the operation and its inputs as JSON, so a failing case shows which row it
    // came from.
    SCOPED_TRACE(op + " " + json(c.in).dump());
    std::string got;
    // Single-argument operations read only `in[0]`, so each of their rows must give at least one
    // input.
    if (op == "normalize") got = paths::normalize(c.in[0]);
    if (op == "join") got = paths::join(c.in);
    // `/work` is passed as the current directory. Relative input is prefixed with it (`x/y/` gives
    // `/work/x/y`), an empty list gives `/work`, and a later absolute segment restarts the path
    // (`a`, `/b`, `c/..` gives `/b`).
    if (op == "resolve") got = paths::resolve(c.in, "/work");
    if (op == "dirname") got = paths::dirname(c.in[0]);
    // The optional second input is the suffix to strip. The `/a/.txt` row shows the suffix is kept
    // when removing it would leave an empty name.
    if (op == "basename") got = paths::basename(c.in[0], c.in.size() > 1 ? c.in[1] : "");
    if (op == "extname") got = paths::extname(c.in[0]);
    EXPECT_EQ(got, c.out);
  }
  // Absolute means a leading slash only; a trailing slash or an empty string does not count.
  EXPECT_TRUE(paths::is_absolute("/x"));
  EXPECT_FALSE(paths::is_absolute("x/"));
  EXPECT_FALSE(paths::is_absolute(""));
}

// An environment from a table; files by path.
paths::Environment environment(std::map<std::string, std::string> variables,
                               std::map<std::string, std::string> files = {}) {
  // Both maps are captured by value, so the returned environment stays usable after the caller's
  // tables go away. Lookups that miss answer nullopt, just as an unset variable or an absent file
  // would.
  paths::Environment env;
  env.variable = [variables](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
  env.read_file = [files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  // These fixed fallbacks make results predictable: Home falls back to `/home/pw` when HOME is
  // missing, and Resource resolves to `/opt/pivlo`.
  env.password_home = [] { return std::optional<std::string>("/home/pw"); };
  env.executable_directory = [] { return std::optional<std::string>("/opt/pivlo"); };
  return env;
}

// Turns success and failure into one string, the path or `error: ` plus the message, so one table
// can hold both kinds of expectation. The identifier is what the App* directories append.
std::string resolved(paths::BaseDirectory directory, const paths::Environment& env) {
  auto path = paths::base_directory(directory, "io.pivlo.desktop", env);
  return path ? *path : "error: " + path.error();
}

// `plain` gives HOME a trailing slash to show it is normalised away. `custom` mixes an override
// with a trailing slash (`/cfg/` becomes `/cfg`) with a relative XDG_CACHE_HOME. That relative
// value is ignored, so AppCache falls back to HOME's `.cache`.
TEST(BaseDirectories, FollowXdgVariablesAndDefaults) {
  using enum paths::BaseDirectory;
  auto plain = environment({{"HOME", "/home/u/"}});
  auto custom = environment({{"HOME", "/home/u"},
                             {"XDG_CONFIG_HOME", "/cfg/"},
                             {"XDG_DATA_HOME", "/data"},
                             {"XDG_CACHE_HOME", "relative/ignored"},
                             {"XDG_RUNTIME_DIR", "/run/user/1000"},
                             {"TMPDIR", "/var/tmp"}});
  // With no HOME at all, both Home and the directories below it come from the password-home
  // fallback.
  auto no_home = environment({});
  const std::tuple<paths::BaseDirectory, const paths::Environment*, const char*> cases[] = {
      {Home, &plain, "/home/u"},
      {Config, &plain, "/home/u/.config"},
      {Data, &plain, "/home/u/.local/share"},
      {LocalData, &plain, "/home/u/.local/share"},
      {Cache, &plain, "/home/u/.cache"},
      {AppConfig, &plain, "/home/u/.config/io.pivlo.desktop"},
      {AppLog, &plain, "/home/u/.local/share/io.pivlo.desktop/logs"},
      {Font, &plain, "/home/u/.local/share/fonts"},
      {Executable, &plain, "/home/u/.local/bin"},
      {Desktop, &plain, "/home/u/Desktop"},
      {Temp, &plain, "/tmp"},
      {Resource, &plain, "/opt/pivlo"},
      {Runtime, &plain, "error: failed to resolve the runtime directory"},
      {Download, &plain, "error: failed to resolve the download directory"},
      {Config, &custom, "/cfg"},
      {AppData, &custom, "/data/io.pivlo.desktop"},
      {AppCache, &custom, "/home/u/.cache/io.pivlo.desktop"},
      {Runtime, &custom, "/run/user/1000"},
      {Temp, &custom, "/var/tmp"},
      {Home, &no_home, "/home/pw"},
      {Config, &no_home, "/home/pw/.config"},
  };
  for (const auto& [directory, env, expected] : cases) {
    // The enum is printed as its number so a failing row can be identified.
    SCOPED_TRACE(static_cast<int>(directory));
    EXPECT_EQ(resolved(directory, *env), expected);
  }
}

TEST(BaseDirectories, UserDirectoriesComeFromTheUserDirsFile) {
  using enum paths::BaseDirectory;
  // The file covers a comment line, `$HOME` expansion, an absolute path, a bare `$HOME/`, an
  // indented duplicate key and a later duplicate of that key. The expectations below show which of
  // these count.
  const char* file =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_MUSIC_DIR=\"/media/music\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/\"\n"
      "  XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
  // The file is looked up at HOME plus `.config/user-dirs.dirs`. XDG_PICTURES_DIR is also set in
  // the environment to show that it takes precedence over the file.
  auto env = environment({{"HOME", "/home/u"}, {"XDG_PICTURES_DIR", "/pics"}},
                         {{"/home/u/.config/user-dirs.dirs", file}});
  EXPECT_EQ(resolved(Desktop, env), "/home/u/Schreibtisch");
  EXPECT_EQ(resolved(Download, env), "/home/u/Downloads");
  EXPECT_EQ(resolved(Audio, env), "/media/music");
  EXPECT_EQ(resolved(Document, env), "/home/u/Documents");  // the later line wins
  EXPECT_EQ(resolved(Picture, env), "/pics");               // the variable wins over the file
  // A value of just `$HOME/` makes the directory fail to resolve instead of answering HOME itself.
  EXPECT_EQ(resolved(Video, env), "error: failed to resolve the video directory");  // disabled
  // Template has no line in the file and no variable, so it fails.
  EXPECT_EQ(resolved(Template, env), "error: failed to resolve the template directory");
}

// Drives the path plugin through `call` the way the bridge would. Argument errors come back as the
// reply's string value, not as thrown exceptions.
TEST(PathPlugin, CommandsAndArgumentErrors) {
  command::Plugin path = make_path_plugin(TestHost::app_info());
  EXPECT_EQ(call(path, "join", json{{"paths", {"/a", "b", "../c"}}}).value, "/a/c");
  EXPECT_EQ(call(path, "basename", json{{"path", "/a/b.js"}, {"ext", ".js"}}).value, "b");
  EXPECT_EQ(call(path, "basename", json{{"path", "/a/b.js"}}).value, "b.js");
  EXPECT_EQ(call(path, "extname", json{{"path", "x.html"}}).value, "html");
  EXPECT_EQ(call(path, "is_absolute", json{{"path", "/x"}}).value, true);
  // Resolve uses the process's real working directory here, so the test checks only that the
  // result is absolute.
  EXPECT_TRUE(
      call(path, "resolve", json{{"paths", {"a"}}}).value.get<std::string>().starts_with("/"));

  // A missing key names both the command and the key.
  EXPECT_EQ(call(path, "normalize", json::object()).value,
            "command normalize missing required key path");
  // `paths` given as a string instead of an array is a type error on that argument; only the fixed
  // prefix is checked.
  EXPECT_TRUE(call(path, "join", json{{"paths", "a"}})
                  .value.get<std::string>()
                  .starts_with("invalid args `paths` for command `join`: "));

  // The directory argument is a number. The test checks only that the extra `path` is joined onto
  // whatever directory it names.
  Reply temp = call(path, "resolve_directory", json{{"directory", 12}, {"path", "x/y"}});
  EXPECT_TRUE(temp.ok);
  EXPECT_TRUE(temp.value.get<std::string>().ends_with("/x/y"));
  Reply app_config = call(path, "resolve_directory", json{{"directory", 13}});
  // Success depends on the environment the tests run in, so the suffix is checked only when the
  // call succeeds.
  if (app_config.ok) {
    EXPECT_TRUE(app_config.value.get<std::string>().ends_with("/io.pivlo.desktop"));
  }
  // Numbers outside the known range are rejected with the number echoed back.
  EXPECT_EQ(call(path, "resolve_directory", json{{"directory", 99}}).value,
            "invalid args `directory` for command `resolve_directory`: unknown base directory 99");
  // Negative and fractional numbers are rejected as well.
  EXPECT_FALSE(call(path, "resolve_directory", json{{"directory", -1}}).ok);
  EXPECT_FALSE(call(path, "resolve_directory", json{{"directory", 1.5}}).ok);
}

// Each identity command takes no arguments and answers from the AppInfo given at construction,
// plus the shell version macro. `bundle_type` answers JSON null.
TEST(AppPlugin, IdentityCommands) {
  command::Plugin app = make_app_plugin(TestHost::app_info());
  const std::pair<const char*, json> expected[] = {
      {"name", "pivlo"},
      {"version", "1.6.5"},
      {"shell_version", PIVLO_SHELL_VERSION},
      {"identifier", "io.pivlo.desktop"},
      {"bundle_type", nullptr},
      {"supports_multiple_windows", true},
  };
  for (const auto& [command, value] : expected)
    EXPECT_EQ(call(app, command, json::object()).value, value);
  // The listener commands are not served by this plugin; the size check shows the six commands
  // above are the whole set.
  EXPECT_FALSE(app.commands.contains("register_listener"));
  EXPECT_FALSE(app.commands.contains("remove_listener"));
  EXPECT_EQ(app.commands.size(), 6u);
}

TEST(CorePlugins, RegistrationOrderAndPageScripts) {
  // Builds a full shell App on the fake backend. The ASSERT stops the test and prints the creation
  // error if that fails, because everything below dereferences the App.
  auto app = shell::App::create(config::build_context(), std::make_unique<testing::FakeBackend>());
  ASSERT_TRUE(app) << app.error();
  // The core plugin set needs the app together with its bridge and context.
  std::vector<command::Plugin> plugins =
      make_core_plugins(**app, (*app)->bridge(), (*app)->context());
  std::vector<std::string> names;
  for (const auto& plugin : plugins) names.push_back(plugin.name);
  // The order of this list matters, because the indexes below rely on it.
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                             "resources", "image", "menu"}));
  // Yields the first page script, or an empty string when a plugin has none, so the `find` checks
  // below fail cleanly instead of indexing an empty vector.
  auto script_of = [&](std::size_t i) {
    return plugins[i].page_scripts.empty() ? std::string() : plugins[i].page_scripts.front();
  };
  // Each check looks for a marker string in that plugin's script, at index 0 (path), 2 (window)
  // and 3 (webview).
  EXPECT_NE(script_of(0).find("delimiter: ':'"), std::string::npos);
  EXPECT_NE(script_of(2).find("data-shell-drag-region"), std::string::npos);
  EXPECT_NE(script_of(3).find("plugin:webview|print"), std::string::npos);
  // app, resources, image and menu inject no page scripts.
  for (std::size_t i : {4u, 5u, 6u, 7u}) EXPECT_TRUE(plugins[i].page_scripts.empty()) << names[i];
}

}  // namespace
}  // namespace pivlo::services::core::test
