/*
 * Path utilities and base-directory lookup. Every path operation here is plain string work on
 * '/'-separated segments and never touches the file system. Base directories are looked up through
 * an Environment, which bundles functions for environment variables, file reads, the password
 * entry's home and the executable's directory, so the same Resolver can run on the live process or
 * on any other source. base_directory builds a Resolver over the app identifier, asks it for the
 * directory, and returns the cleaned path or an error naming that directory.
 */
#include "services/core/path_resolver.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pivlo::services::core::paths {

namespace {

// Splits on '/' and drops empty pieces, so "//a///b/" gives ["a", "b"] and "" gives nothing; the
// `<=` bound lets the last piece be taken when the path has no trailing slash.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The normalised segments of `path`, without root or trailing slash.
std::string fold_segments(std::string_view path, bool absolute) {
  // ".." removes the previous real segment; with nothing to remove it is dropped in an absolute
  // path and kept in a relative one. For example, "../a/../../b" folds to "../../b" and
  // "/a/../../b" folds to "b".
  std::vector<std::string_view> kept;
  for (std::string_view segment : segments(path)) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(segment);
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Normalised, without a trailing slash: the form base directories are compared and returned in.
std::string clean(std::string_view path);

// "/a/b/" gives "b"; the root alone gives an empty name.
std::string last_segment(std::string_view path) {
  path = without_trailing_slashes(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string clean(std::string_view path) {
  // For example, "/home/u/./" becomes "/home/u", which lets user_dir compare it equal to
  // "/home/u".
  return std::string(without_trailing_slashes(normalize(path)));
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  // An empty path means the current directory. A trailing slash is put back only when something is
  // left to follow, so "a/./b/../" gives "a/" and "/.." gives "/".
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  bool trailing = path.back() == '/';
  std::string folded = fold_segments(path, absolute);
  if (folded.empty() && !absolute) folded = ".";
  if (!folded.empty() && trailing) folded += '/';
  return absolute ? "/" + folded : folded;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // Empty parts add nothing; the join is then normalised, so ["a", "", "../b"] gives "b", and
    // all-empty input gives ".".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory) {
  std::string resolved;
  bool absolute = false;
  // Walks right to left and stops at the first absolute part, so ["/x", "y", "/z", "w"] resolves
  // to "/z/w". The working directory is put in front only when no part is absolute, and the result
  // has no trailing slash.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  if (!absolute) {
    resolved = resolved.empty() ? std::string(working_directory)
                                : std::string(working_directory) + "/" + resolved;
    // A relative working directory leaves the result relative.
    absolute = is_absolute(working_directory);
  }
  std::string folded = fold_segments(resolved, absolute);
  if (absolute) return "/" + folded;
  return folded.empty() ? "." : folded;
}

// "a/b/" gives "a", "a" gives "." and "/a" gives "/".
std::string dirname(std::string_view path) {
  path = without_trailing_slashes(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = without_trailing_slashes(path.substr(0, slash));
  if (parent.empty() || parent == "/") return "/";
  // The parent may itself end in repeated slashes ("a//b").
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string name = last_segment(path);
  // The suffix is cut only when the name is longer than it, so ("x.js", ".js") gives "x" but
  // (".js", ".js") stays ".js".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
    name.resize(name.size() - ext.size());
  return name;
}

std::string extname(std::string_view path) {
  std::string name = last_segment(path);
  std::size_t dot = name.rfind('.');
  // The extension comes back without its dot: "b.tar.gz" gives "gz". A name whose only dot leads,
  // such as ".bashrc", has none.
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

std::optional<BaseDirectory> base_directory_from_code(long long code) {
  // Codes outside Audio..Template are rejected; any code between them is cast straight to the
  // enum.
  if (code < static_cast<long long>(BaseDirectory::Audio) ||
      code > static_cast<long long>(BaseDirectory::Template))
    return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

Environment process_environment() {
  Environment env;
  // Every function reads the live process state each time it is called; a missing variable, a file
  // that cannot be opened or a failed lookup gives nullopt.
  env.variable = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  env.password_home = []() -> std::optional<std::string> {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
      return std::nullopt;
    return std::string(found->pw_dir);
  };
  env.executable_directory = []() -> std::optional<std::string> {
    std::array<char, 4096> buffer{};
    // readlink does not add a terminator, so only the returned byte count is used.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::nullopt;
    return dirname(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  };
  return env;
}

namespace {

// Holds references, so it must not outlive the identifier or environment it was built from;
// base_directory uses it only within the call.
struct Resolver {
  const std::string& identifier;
  const Environment& env;

  // XDG variables only count when set to an absolute path.
  std::optional<std::string> absolute_variable(const std::string& name) const {
    auto value = env.variable(name);
    if (!value || !is_absolute(*value)) return std::nullopt;
    return value;
  }

  // HOME counts only when absolute; otherwise the password entry's home is used, again only when
  // absolute.
  std::optional<std::string> home() const {
    if (auto value = absolute_variable("HOME")) return value;
    auto entry = env.password_home();
    if (entry && is_absolute(*entry)) return entry;
    return std::nullopt;
  }

  std::optional<std::string> xdg_home(const std::string& name, const char* fallback) const {
    if (auto value = absolute_variable(name)) return value;
    auto h = home();
    if (!h) return std::nullopt;
    // For example, with XDG_CONFIG_HOME unset and HOME=/home/u, config() gives "/home/u/.config".
    return join({*h, fallback});
  }

  std::optional<std::string> config() const { return xdg_home("XDG_CONFIG_HOME", ".config"); }
  std::optional<std::string> data() const { return xdg_home("XDG_DATA_HOME", ".local/share"); }
  std::optional<std::string> cache() const { return xdg_home("XDG_CACHE_HOME", ".cache"); }

  // A user directory (xdg-user-dirs): the variable itself, else its line in
  // $XDG_CONFIG_HOME/user-dirs.dirs, where values read "$HOME/Name" or "/absolute".
  // A directory set to the home directory itself counts as disabled.
  std::optional<std::string> user_dir(const std::string& name) const {
    auto h = home();
    if (!h) return std::nullopt;
    std::optional<std::string> value = absolute_variable(name);
    if (!value) value = user_dir_from_file(name, *h);
    // Compared in clean form, so "/home/u/" set for a user directory still counts as the home
    // directory and gives nullopt.
    if (!value || clean(*value) == clean(*h)) return std::nullopt;
    return value;
  }

  std::optional<std::string> user_dir_from_file(const std::string& name,
                                                const std::string& h) const {
    auto dir = config();
    if (!dir) return std::nullopt;
    auto text = env.read_file(*dir + "/user-dirs.dirs");
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
      std::size_t start = line.find_first_not_of(" \t");
      // Blank lines and lines starting with '#' after spaces or tabs are skipped, as is any line
      // whose value is not opened and closed with double quotes.
      if (start == std::string::npos || line[start] == '#') continue;
      std::string_view rest = std::string_view(line).substr(start);
      if (!rest.starts_with(name + "=")) continue;
      rest.remove_prefix(name.size() + 1);
      if (rest.size() < 2 || rest.front() != '"') continue;
      std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) continue;
      std::string_view value = rest.substr(1, close - 1);
      // XDG_DOCUMENTS_DIR="$HOME/Docs" gives home + "/Docs"; a relative value is ignored.
      if (value.starts_with("$HOME"))
        found = h + std::string(value.substr(5));
      else if (is_absolute(value))
        found = std::string(value);
      // Later lines override earlier ones, as when the file is sourced.
    }
    return found;
  }

  std::optional<std::string> in_app(std::optional<std::string> base) const {
    if (!base) return std::nullopt;
    return join({*base, identifier});
  }

  std::optional<std::string> find(BaseDirectory directory) const {
    switch (directory) {
      case BaseDirectory::Audio:
        return user_dir("XDG_MUSIC_DIR");
      case BaseDirectory::Cache:
        return cache();
      case BaseDirectory::Config:
        return config();
      case BaseDirectory::Data:
      case BaseDirectory::LocalData:
        return data();
      case BaseDirectory::Document:
        return user_dir("XDG_DOCUMENTS_DIR");
      case BaseDirectory::Download:
        return user_dir("XDG_DOWNLOAD_DIR");
      case BaseDirectory::Picture:
        return user_dir("XDG_PICTURES_DIR");
      case BaseDirectory::Public:
        return user_dir("XDG_PUBLICSHARE_DIR");
      case BaseDirectory::Video:
        return user_dir("XDG_VIDEOS_DIR");
      case BaseDirectory::Resource:
        return env.executable_directory();
      case BaseDirectory::Temp:
        // Unlike the other directories, Temp always resolves, falling back to "/tmp".
        return absolute_variable("TMPDIR").value_or("/tmp");
      case BaseDirectory::AppConfig:
        return in_app(config());
      case BaseDirectory::AppData:
      case BaseDirectory::AppLocalData:
        return in_app(data());
      case BaseDirectory::AppCache:
        return in_app(cache());
      // For example, data "/home/u/.local/share" with identifier "app" gives
      // "/home/u/.local/share/app/logs".
      case BaseDirectory::AppLog: {
        auto dir = in_app(data());
        if (!dir) return std::nullopt;
        return join({*dir, "logs"});
      }
      case BaseDirectory::Desktop: {
        if (auto dir = user_dir("XDG_DESKTOP_DIR")) return dir;
        auto h = home();
        if (!h) return std::nullopt;
        return join({*h, "Desktop"});
      }
      case BaseDirectory::Executable: {
        auto h = home();
        if (!h) return std::nullopt;
        return join({*h, ".local/bin"});
      }
      case BaseDirectory::Font: {
        auto dir = data();
        if (!dir) return std::nullopt;
        return join({*dir, "fonts"});
      }
      case BaseDirectory::Home:
        return home();
      case BaseDirectory::Runtime:
        // Has no fallback, so it fails when XDG_RUNTIME_DIR is unset or relative.
        return absolute_variable("XDG_RUNTIME_DIR");
      case BaseDirectory::Template:
        return user_dir("XDG_TEMPLATES_DIR");
    }
    return std::nullopt;
  }
};

// Indexed by the enum's integer value in base_directory, so the order here must follow
// BaseDirectory's.
constexpr const char* kDirectoryNames[] = {
    "",         "audio",      "cache",    "config",         "data",      "local data",
    "document", "download",   "picture",  "public",         "video",     "resource",
    "temp",     "app config", "app data", "app local data", "app cache", "app log",
    "desktop",  "executable", "font",     "home",           "runtime",   "template",
};

}  // namespace

std::expected<std::string, std::string> base_directory(BaseDirectory directory,
                                                       const std::string& app_identifier,
                                                       const Environment& environment) {
  Resolver resolver{app_identifier, environment};
  // Cleaning folds any "." or ".." taken from variables or the user-dirs file and drops a trailing
  // slash.
  if (auto found = resolver.find(directory)) return clean(*found);
  return std::unexpected(std::string("failed to resolve the ") +
                         kDirectoryNames[static_cast<int>(directory)] + " directory");
}

}  // namespace pivlo::services::core::paths
