/*
 * Turns a page's suggested download name into one safe file name, picks the folder for it and
 * creates an empty file under a name nothing there has yet. safe_download_name cleans the text
 * byte by byte, checks its UTF-8, trims it and then shortens it with fit. reserve_download_file
 * tries the cleaned name and then the numbered ones from numbered_name; both split off the
 * extension with extension_start and shorten at character boundaries with cut. download_folder
 * creates the folder it picks with ensure_directory and needs nothing else from this file.
 */
#include "platform/gtk/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace pivlo::platform::gtk {

namespace {

// Every name built here stays within this many bytes, even with a number and an extension added.
constexpr std::size_t kMaxName = 255;  // bytes, the usual file-system limit
constexpr unsigned kMaxNumber = 9999;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `text[i]`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  // ASCII bytes are one-byte characters; continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and leads
  // above 0xF4 reach the final else and give 0.
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The narrower second-byte ranges for E0, ED, F0 and F4 reject overlong forms, UTF-16
    // surrogates and code points past U+10FFFF, as UTF-8 requires.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as malformed, so the caller replaces only
  // its lead byte and goes on.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Where the extension starts ("name.ext", two parts for compressed tar archives); npos for none.
std::size_t extension_start(std::string_view name) {
  static constexpr std::array kDouble = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};
  for (std::string_view ext : kDouble) {
    // The strict size check leaves a bare ".tar.gz" to the single-dot rule below, which gives
    // ".gz"; "a.tar.gz" gives 1.
    if (name.size() > ext.size() && name.ends_with(ext)) return name.size() - ext.size();
  }
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 starts a hidden name, not an extension: ".bashrc" has none.
  return dot == 0 || dot == std::string_view::npos ? std::string_view::npos : dot;
}

// The longest prefix of `text` of at most `max` bytes that ends at a character boundary.
std::string_view cut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string trim(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return std::string(text.substr(first, last - first + 1));
}

// Shortens `name` to the byte limit, keeping the extension whole.
std::string fit(std::string_view name) {
  // Example: a 300-byte name ending in ".pdf" keeps the 4-byte extension and a 251-byte stem, 255
  // bytes in all.
  if (name.size() <= kMaxName) return std::string(name);
  const std::size_t start = extension_start(name);
  std::string_view extension =
      start == std::string_view::npos ? std::string_view() : name.substr(start);
  // An extension over half the limit is treated as part of the stem, so the stem always keeps at
  // least half the room.
  if (extension.size() > kMaxName / 2) extension = {};
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return std::string(cut(stem, kMaxName - extension.size())) + std::string(extension);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents; true when it is a folder afterwards.
bool ensure_directory(const std::string& path) {
  if (is_directory(path)) return true;
  // The search starts at index 1, so an absolute path never asks for an empty prefix:
  // "/home/u/Downloads" makes "/home" and "/home/u", then the whole path. mkdir errors are
  // ignored; only the final check decides.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
  return is_directory(path);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    const std::size_t length = sequence_length(suggested, i);
    // Each byte that starts no well-formed sequence becomes kReplacement on its own, and scanning
    // resumes at the next byte.
    if (length == 0) {
      name += kReplacement;
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(suggested[i]);
    // Only single bytes are tested here, so multi-byte characters pass through unchanged.
    if (length == 1 && (c < 0x20 || c == 0x7F || c == '/' || c == '\\')) {
      name += '_';
    } else {
      name.append(suggested.substr(i, length));
    }
    i += length;
  }
  // Leading dots would hide the file; trailing ones and spaces are lost by some file managers.
  name = trim(name, ". \t");
  // Happens for empty input or input made only of dots, spaces and tabs.
  if (name.empty()) return "download";
  return fit(name);
}

std::string numbered_name(std::string_view name, unsigned n) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::size_t start = extension_start(name);
  std::string_view stem = start == std::string_view::npos ? name : name.substr(0, start);
  std::string_view extension =
      start == std::string_view::npos ? std::string_view() : name.substr(start);
  // The stem gets what room is left after the suffix and the extension; " (9999)" takes 7 bytes.
  const std::size_t room = kMaxName - suffix.size() - extension.size();
  return std::string(cut(stem, room)) + suffix + std::string(extension);
}

std::string download_folder(const std::optional<std::string>& xdg_download_dir,
                            const std::string& home) {
  // The XDG folder is used only when it is an absolute path that exists or can be made.
  if (xdg_download_dir && !xdg_download_dir->empty() && xdg_download_dir->front() == '/' &&
      ensure_directory(*xdg_download_dir))
    return *xdg_download_dir;
  if (!home.empty() && ensure_directory(home + "/Downloads")) return home + "/Downloads";
  // May return an empty string when home is empty.
  return home;
}

std::expected<std::string, std::string> reserve_download_file(const std::string& folder,
                                                              std::string_view name) {
  const std::string safe = safe_download_name(name);
  // n = 0 tries the plain name; numbers 1 to kMaxNumber follow, which gives at most 10000 tries.
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::string candidate = folder + "/" + (n == 0 ? safe : numbered_name(safe, n));
    const int fd =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // The file is left empty; it only holds the name until the download is written over it.
      close(fd);
      return candidate;
    }
    // Any error other than an existing name ends the search, because another number would not
    // help.
    if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::unexpected(std::string("every name for it is taken"));
}

}  // namespace pivlo::platform::gtk
