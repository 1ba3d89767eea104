#include "platform/gtk/testing.h"

#include <gtk/gtk.h>

#include "platform/gtk/window_gtk.h"
#include "platform/gtk/x11.h"

namespace pivlo::platform::gtk::testing {

namespace {

GtkWidget* toplevel_of(Window& window) {
  auto* gtk_window = dynamic_cast<WindowGtk*>(&window);
  return gtk_window ? gtk_window->widget() : nullptr;
}

class DragSourceWindow final : public FileDragSource {
 public:
  DragSourceWindow(std::vector<std::string> paths, int x, int y, int size) {
    for (const std::string& path : paths) {
      if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
        uris_.emplace_back(uri);
        g_free(uri);
      }
    }
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), size, size);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    GtkWidget* box = gtk_event_box_new();
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), this);
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(window_);
  }
  ~DragSourceWindow() override {
    g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(window_)), this);
    gtk_widget_destroy(window_);
  }

 private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                          gpointer self) {
    auto* source = static_cast<DragSourceWindow*>(self);
    std::vector<gchar*> uris;
    for (std::string& uri : source->uris_) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  }

  GtkWidget* window_ = nullptr;
  std::vector<std::string> uris_;
};

}  // namespace

unsigned long x11_window_id(MainThread, Window& window) {
  return gtk::x11_window_id(toplevel_of(window));
}

void move_window(MainThread, Window& window, int x, int y) {
  if (GtkWidget* widget = toplevel_of(window)) gtk_window_move(GTK_WINDOW(widget), x, y);
}

std::unique_ptr<FileDragSource> make_file_drag_source(MainThread, std::vector<std::string> paths,
                                                      int x, int y, int size) {
  return std::make_unique<DragSourceWindow>(std::move(paths), x, y, size);
}

}  // namespace pivlo::platform::gtk::testing
