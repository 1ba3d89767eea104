/*
 * Carries out opening and revealing for Opener. A target without a program goes to the launcher,
 * which is started detached. A target with a program runs that program and waits for its exit
 * status. Reveal resolves each path, asks the desktop file manager over D-Bus to select the items,
 * and falls back to opening the first item's folder. file_url builds the percent-encoded URLs that
 * the D-Bus call needs.
 */
#include "services/opener/opener.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "services/opener/process_launch.h"

namespace pivlo::services {
namespace {

// Resolves `.`, `..` and symbolic links; the path must exist.
std::expected<std::string, std::string> real_path(const std::string& path) {
  // With a null buffer, realpath allocates its result with malloc, hence the free deleter; errno
  // is read right after a failure.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(io_error_text(errno));
  return std::string(resolved.get());
}

std::string parent_directory(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A path with no slash, or whose only slash is the first character, gives "/": for example "x"
  // and "/x" both give "/", while "/a/b" gives "/a".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Opener::Opener(std::string launcher) : launcher_(std::move(launcher)) {}

std::expected<void, std::string> Opener::open_url(std::string_view url,
                                                  std::optional<std::string_view> with) {
  // open_url and open_path differ only in name; both go through open.
  return open(url, with);
}

std::expected<void, std::string> Opener::open_path(std::string_view path,
                                                   std::optional<std::string_view> with) {
  return open(path, with);
}

std::expected<void, std::string> Opener::open(std::string_view target,
                                              std::optional<std::string_view> with) {
  // The target is one argument, but a leading "-" would still read as an option to the
  // launcher or the program.
  if (target.starts_with('-')) return std::unexpected(io_error_text(EINVAL));
  // kInAppBrowser is treated like no program, so that choice also ends at the launcher.
  if (!with || *with == kInAppBrowser) return start_detached({launcher_, std::string(target)});

  const std::vector<std::string> argv{std::string(*with), std::string(target)};
  // A failure to run at all returns its own error text; only a run that ends unsuccessfully gets
  // the "Launcher ... failed" message.
  auto status = run_and_wait(argv);
  if (!status) return std::unexpected(std::move(status.error()));
  if (!status->success())
    return std::unexpected("Launcher " + render_command_line(argv) + " failed with " +
                           status->describe());
  return {};
}

std::string file_url(std::string_view absolute_path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Bytes are read as unsigned so the shifts index hex correctly above 127; for example, a space
  // (0x20) becomes %20 and ',' becomes %2C.
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 0x0f]);
    }
  }
  return url;
}

std::expected<void, std::string> Opener::reveal_items(const std::vector<std::string>& paths) {
  std::vector<std::string> resolved;
  for (const std::string& path : paths) {
    auto real = real_path(path);
    // A single path that cannot be resolved fails the whole call before anything is shown.
    if (!real) return std::unexpected(std::move(real.error()));
    resolved.push_back(std::move(*real));
  }
  // An empty list succeeds without contacting the desktop.
  if (resolved.empty()) return {};

  // The desktop's file manager interface selects the items; its array syntax splits on
  // commas, which file_url always encodes.
  std::string items = "array:string:";
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    if (i > 0) items.push_back(',');
    items += file_url(resolved[i]);
  }
  // --print-reply makes dbus-send wait up to 5000 ms for the answer, so its exit status reflects
  // whether the file manager answered.
  auto shown = run_and_wait({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                             "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1.ShowItems", items, "string:"});
  // Any failure, including dbus-send not starting, leads to the fallback, which opens only the
  // first path's folder.
  if (shown && shown->success()) return {};
  // No file manager on the bus: open the first item's folder instead.
  return start_detached({launcher_, parent_directory(resolved.front())});
}

}  // namespace pivlo::services
