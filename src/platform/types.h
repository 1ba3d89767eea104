// Plain values that cross the platform interface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pivlo::platform {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct PhysicalPosition {
  int x = 0;
  int y = 0;
};
struct PhysicalSize {
  int width = 0;
  int height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  PhysicalSize work_area_size;
  PhysicalPosition work_area_position;
  double scale_factor = 1.0;
};

enum class Theme { Light, Dark };
enum class AttentionKind { Critical, Informational };
enum class NavigationDecision { Allow, Cancel };

// An image as RGBA bytes, not premultiplied, rows top to bottom, no padding.
struct RgbaImage {
  Bytes rgba;
  int width = 0;
  int height = 0;
};

// What a window is made from: the window definition plus what the shell adds.
struct WindowSpec {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool devtools = false;
  // A private, in-memory website data store (tests); the app keeps the default persistent one.
  bool ephemeral = false;
  // 32 x 32 RGBA, not premultiplied; empty for none.
  Bytes icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  // The same icon in larger sizes, smallest first; the desktop picks what fits, and the About
  // window shows the largest.
  std::vector<RgbaImage> larger_icons;
  std::string url;
  // The product name, as the window's own pages (the offline page) show it.
  std::string app_name;
  // Run at document start, top-level frame only, in this order.
  std::vector<std::string> user_scripts;
};

// One request of a custom URL scheme. `respond` may be called from any thread, once.
struct SchemeResponse {
  int status = 200;
  Headers headers;  // Content-Type goes here too
  Bytes body;
};

class SchemeRequest {
 public:
  virtual ~SchemeRequest() = default;
  virtual const std::string& method() const = 0;
  virtual const std::string& uri() const = 0;   // still percent-encoded
  virtual const std::string& path() const = 0;  // still percent-encoded
  virtual const Headers& headers() const = 0;
  virtual const Bytes& body() const = 0;
  // The body, moved out where the backend can (large uploads are not copied), so body() may be
  // empty afterwards.
  virtual Bytes take_body() { return body(); }
  // Why the body could not be read to its end (the body is then incomplete); empty when whole.
  virtual std::optional<std::string> body_error() const { return std::nullopt; }
  // Label of the web view that made the request; empty when it is gone.
  virtual const std::string& webview_label() const = 0;
  virtual void respond(SchemeResponse response) = 0;
};

// Native side of a file drag, positions relative to the web view's top-left corner.
struct DragPosition {
  int x = 0;
  int y = 0;
};

}  // namespace pivlo::platform
