/*
 * Catches drags that offer text/uri-list on one widget and turns them into DragEnter, DragOver,
 * DragLeave and DragDrop window events. The first motion of such a drag takes a reference to its
 * context and asks the source for the data. data_received then moves the drag to Inside and raises
 * DragEnter, or completes a drop that came before the data. Leaves are deferred to an idle
 * callback, so the leave GTK sends just before a drop is ignored. Handled signals return true or
 * have their emission stopped, so WebKit never gets these drags.
 */
#include "platform/gtk/file_drop.h"

#include <gtk/gtk.h>

namespace pivlo::platform::gtk {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// Local files only: other addresses in a uri-list (links) have no path to report.
std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    // g_filename_from_uri gives nullptr for addresses that are not local files, and those are
    // skipped.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

GdkDragAction chosen_action(GdkDragContext* context) {
  // Copy is chosen whenever the source allows it; otherwise the source's suggested action stands.
  return (gdk_drag_context_get_actions(context) & GDK_ACTION_COPY)
             ? GDK_ACTION_COPY
             : gdk_drag_context_get_suggested_action(context);
}

// Trampolines from GTK signals to the FileDrop passed as user data.
gboolean on_motion(GtkWidget*, GdkDragContext* c, gint x, gint y, guint time, gpointer self) {
  return static_cast<FileDrop*>(self)->motion(c, x, y, time);
}
void on_leave(GtkWidget*, GdkDragContext* c, guint, gpointer self) {
  static_cast<FileDrop*>(self)->leave(c);
}
gboolean on_drop(GtkWidget*, GdkDragContext* c, gint x, gint y, guint time, gpointer self) {
  return static_cast<FileDrop*>(self)->drop(c, x, y, time);
}
void on_data(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* d, guint, guint time,
             gpointer self) {
  static_cast<FileDrop*>(self)->data_received(c, d, time);
}

}  // namespace

FileDrop::FileDrop(GtkWidget* target, std::function<void(WindowEvent&)> raise)
    : target_(target), raise_(std::move(raise)) {
  // Connected before WebKit's class handlers run; returning TRUE (or stopping the emission)
  // keeps a file drag away from WebKit entirely.
  g_signal_connect(target_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(target_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(target_, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(target_, "drag-data-received", G_CALLBACK(on_data), this);
}

// The pending idle source holds this, so it is removed before the object goes away.
FileDrop::~FileDrop() {
  cancel_pending_leave();
  g_signal_handlers_disconnect_by_data(target_, this);
  if (context_) g_object_unref(context_);
}

void FileDrop::begin(GdkDragContext* context) {
  // reset drops the reference to any earlier drag and its pending leave.
  reset();
  context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
}

void FileDrop::reset() {
  cancel_pending_leave();
  if (context_) g_object_unref(context_);
  context_ = nullptr;
  stage_ = Stage::Idle;
  paths_.clear();
}

void FileDrop::cancel_pending_leave() {
  if (leave_source_) g_source_remove(leave_source_);
  leave_source_ = 0;
}

bool FileDrop::motion(GdkDragContext* context, int x, int y, unsigned time) {
  if (context != context_) {
    // Returning false for a drag without a uri-list target leaves it to WebKit.
    if (!offers_uri_list(context)) return false;
    begin(context);
  }
  // A motion after a leave means the pointer came back, so the deferred leave is dropped and the
  // drag keeps its state.
  cancel_pending_leave();
  position_ = {x, y};
  if (stage_ == Stage::Idle) {
    // The paths are known only once the source hands over the data.
    stage_ = Stage::Fetching;
    // While in Fetching, later motions only update the position and the status; no events are
    // raised until the data arrives.
    gtk_drag_get_data(target_, context, uri_list_atom(), time);
  } else if (stage_ == Stage::Inside) {
    raise(window_event::DragOver{position_});
  }
  gdk_drag_status(context, chosen_action(context), time);
  return true;
}

// GTK also reports a leave right before a drop, so the leave waits for the next idle moment
// and is dropped if the drop came first.
void FileDrop::leave(GdkDragContext* context) {
  if (context != context_) return;
  // Stopping the emission keeps WebKit from seeing the leave of a drag it never saw enter.
  g_signal_stop_emission_by_name(target_, "drag-leave");
  if (!leave_source_)
    leave_source_ = g_idle_add(reinterpret_cast<GSourceFunc>(&finish_leave), this);
}

int FileDrop::finish_leave(void* data) {
  auto* self = static_cast<FileDrop*>(data);
  self->leave_source_ = 0;
  // A drop is waiting for its data; data_received will finish it, so nothing is cleared here.
  if (self->stage_ == Stage::Dropping) return G_SOURCE_REMOVE;
  // DragLeave is raised only after a DragEnter; a drag still in Fetching is cleared silently.
  const bool entered = self->stage_ == Stage::Inside;
  self->reset();
  if (entered) self->raise(window_event::DragLeave{});
  return G_SOURCE_REMOVE;
}

bool FileDrop::drop(GdkDragContext* context, int x, int y, unsigned time) {
  if (context != context_) {
    if (!offers_uri_list(context)) return false;
    begin(context);
  }
  cancel_pending_leave();
  position_ = {x, y};
  if (stage_ == Stage::Inside) {
    // Copied because reset clears paths_.
    auto paths = paths_;
    // Tells the source the drop succeeded and that it must not delete its data.
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset();
    raise(window_event::DragDrop{std::move(paths), position_});
  } else {
    // The drop came before the data (Idle or Fetching), so the data is requested now and the drop
    // completes when it arrives.
    stage_ = Stage::Dropping;
    gtk_drag_get_data(target_, context, uri_list_atom(), time);
  }
  return true;
}

void FileDrop::data_received(GdkDragContext* context, GtkSelectionData* data, unsigned time) {
  if (context != context_) return;
  // Stopped so WebKit's handler never sees the data of a drag it did not handle.
  g_signal_stop_emission_by_name(target_, "drag-data-received");
  auto paths = file_paths(data);
  if (stage_ == Stage::Fetching) {
    paths_ = paths;
    stage_ = Stage::Inside;
    // Raised even when the list is empty, for example when only links were dragged.
    raise(window_event::DragEnter{std::move(paths), position_});
  } else if (stage_ == Stage::Dropping) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    reset();
    raise(window_event::DragDrop{std::move(paths), position_});
  }
}

}  // namespace pivlo::platform::gtk
