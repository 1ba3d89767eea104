// Hands URLs and files to the desktop: the default handler through the
// desktop's launcher, or a named program. Held by the app as a service; the
// application's navigation policy uses `open_url` natively. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivlo::services {

// The program choice that means "no particular program".
inline constexpr std::string_view kInAppBrowser = "inAppBrowser";

class Opener {
 public:
  // `launcher` opens a target with the desktop's default handler.
  explicit Opener(std::string launcher = "xdg-open");
  virtual ~Opener() = default;

  // Without a program (or with "inAppBrowser"): starts the launcher detached and returns
  // as soon as it runs, never waiting for the browser. With a program: runs it with the
  // target as its one argument and waits; a non-zero exit is "Launcher <cmd> failed with
  // <status>". Other failures are I/O error texts.
  virtual std::expected<void, std::string> open_url(std::string_view url,
                                                    std::optional<std::string_view> with);
  virtual std::expected<void, std::string> open_path(std::string_view path,
                                                     std::optional<std::string_view> with);
  // Shows the items selected in the file manager; each path must exist.
  virtual std::expected<void, std::string> reveal_items(const std::vector<std::string>& paths);

 private:
  std::expected<void, std::string> open(std::string_view target,
                                        std::optional<std::string_view> with);
  std::string launcher_;
};

// The `file:` URL of an absolute path, every byte outside [A-Za-z0-9/._~-] percent-encoded.
std::string file_url(std::string_view absolute_path);

}  // namespace pivlo::services
