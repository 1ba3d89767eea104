// The shell's path resolver: text operations on POSIX paths and the base
// directories of the desktop (XDG base directories and user directories).
//
// Text operations never touch the file system:
// - normalize: drops empty and "." segments, folds ".." into the segment before it ("..", at
//   the start of a relative path, is kept; above the root it is dropped); keeps one trailing
//   "/"; the empty path is ".".
// - join: the non-empty parts joined with "/", then normalised; no parts give ".".
// - resolve: the parts from the right until one is absolute, with the working directory in
//   front when none is; normalised, without a trailing "/".
// - dirname: the path without its last segment and trailing slashes ("/a/b/" gives "/a",
//   "a" gives ".", "/" gives "/").
// - basename: the last segment ("/a/b/" gives "b", "/" gives ""), with `ext` removed from its
//   end when it ends with it and is more than it.
// - extname: the text after the last "." of the last segment, without the dot; "" when the
//   segment has no dot or only a leading one (".profile").
// - is_absolute: the path starts with "/".
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::services::core::paths {

std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory);
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// Base-directory codes as the page sends them (the `directory` argument).
enum class BaseDirectory {
  Audio = 1,          // XDG_MUSIC_DIR
  Cache = 2,          // $XDG_CACHE_HOME, else ~/.cache
  Config = 3,         // $XDG_CONFIG_HOME, else ~/.config
  Data = 4,           // $XDG_DATA_HOME, else ~/.local/share
  LocalData = 5,      // as Data: the desktop has no separate local data
  Document = 6,       // XDG_DOCUMENTS_DIR
  Download = 7,       // XDG_DOWNLOAD_DIR
  Picture = 8,        // XDG_PICTURES_DIR
  Public = 9,         // XDG_PUBLICSHARE_DIR
  Video = 10,         // XDG_VIDEOS_DIR
  Resource = 11,      // the directory of the running executable
  Temp = 12,          // $TMPDIR, else /tmp
  AppConfig = 13,     // Config / identifier
  AppData = 14,       // Data / identifier
  AppLocalData = 15,  // LocalData / identifier
  AppCache = 16,      // Cache / identifier
  AppLog = 17,        // LocalData / identifier / logs
  Desktop = 18,       // XDG_DESKTOP_DIR, else ~/Desktop
  Executable = 19,    // ~/.local/bin
  Font = 20,          // Data / fonts
  Home = 21,          // $HOME, else the user's password entry
  Runtime = 22,       // $XDG_RUNTIME_DIR; no fallback
  Template = 23,      // XDG_TEMPLATES_DIR
};

std::optional<BaseDirectory> base_directory_from_code(long long code);

// Where the resolver reads the user's settings from; the real one reads the process.
struct Environment {
  std::function<std::optional<std::string>(const std::string& name)> variable;
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::function<std::optional<std::string>()> password_home;
  std::function<std::optional<std::string>()> executable_directory;
};

Environment process_environment();

// The absolute path of a base directory; the error says which one could not be found.
std::expected<std::string, std::string> base_directory(BaseDirectory directory,
                                                       const std::string& app_identifier,
                                                       const Environment& environment);

}  // namespace pivlo::services::core::paths
