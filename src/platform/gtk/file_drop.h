// Files dragged onto a web view become drag events of the window; the web view itself never
// sees such a drag, so it cannot open or navigate to a dropped file as a browser would.
// Drags without a text/uri-list target (text, images from the page) stay with WebKit.
// Positions are in the web view's own units (GTK's logical pixels), from its top-left corner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window_event.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;

namespace pivlo::platform::gtk {

class FileDrop {
 public:
  // Main thread. `raise` delivers an event to the window's owner.
  FileDrop(GtkWidget* target, std::function<void(WindowEvent&)> raise);
  ~FileDrop();
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // The four drag-destination signals of the target widget, connected to these.
  bool motion(GdkDragContext* context, int x, int y, unsigned time);
  void leave(GdkDragContext* context);
  bool drop(GdkDragContext* context, int x, int y, unsigned time);
  void data_received(GdkDragContext* context, GtkSelectionData* data, unsigned time);

 private:
  enum class Stage { Idle, Fetching, Inside, Dropping };
  void begin(GdkDragContext* context);
  void reset();
  void cancel_pending_leave();
  void raise(WindowEvent event) { raise_(event); }
  static int finish_leave(void* self);

  GtkWidget* target_;
  std::function<void(WindowEvent&)> raise_;
  GdkDragContext* context_ = nullptr;  // the drag being handled (referenced)
  Stage stage_ = Stage::Idle;
  std::vector<std::string> paths_;
  DragPosition position_;
  unsigned leave_source_ = 0;
};

}  // namespace pivlo::platform::gtk
