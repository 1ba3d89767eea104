// Where a download is saved: the folder, a name that is safe on disk, and a file that no other
// one had. No GTK here: the backend hands in what GLib knows of the user's folders.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pivlo::platform::gtk {

// The page's suggested name made into one plain file name: no folders ('/' becomes '_'), no
// control characters, no leading dots (no hidden files) or surrounding spaces, invalid UTF-8
// replaced, at most 255 bytes with the extension kept. "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name for the `n`th file of the same name (n >= 1): " (n)" before the extension
// ("export (1).csv", "backup (2).tar.gz", "README (1)").
std::string numbered_name(std::string_view name, unsigned n);

// The folder downloads go to: the user's XDG download folder when one is set, else ~/Downloads;
// either is created when missing. When neither can be had, the home folder.
std::string download_folder(const std::optional<std::string>& xdg_download_dir,
                            const std::string& home);

// Creates the empty file `folder`/`name`, or the first numbered name that no file has yet, and
// returns its path. Created exclusively, so nothing existing is ever overwritten, even by a
// file that appears meanwhile. An error text when no file can be created.
std::expected<std::string, std::string> reserve_download_file(const std::string& folder,
                                                              std::string_view name);

}  // namespace pivlo::platform::gtk
